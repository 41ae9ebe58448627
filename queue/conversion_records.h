// The two value records of the queue. A job waits in the pending list; when
// its conversion ends it becomes a result in the results list.
#pragma once

#include <QString>

// One conversion still to be done. An empty frame-rate text means the
// writer's default rate.
struct ConversionJob {
    QString m_strInput;      // also the text of the job's row in the pending list
    QString m_strOutput;
    QString m_strFrameRate;  // exactly as typed, or empty

    friend bool operator==(const ConversionJob&, const ConversionJob&) = default;
};

// One ended conversion, kept for review and for taking back into the queue.
struct ConversionResult {
    QString m_strInput;      // also the text of the result's row
    QString m_strOutput;
    QString m_strComment;    // what the job collected while it ran
    QString m_strFrameRate;
    QString m_strElapsed;    // the elapsed-time line as it read when the job ended
    bool m_bFailed = false;  // failed or canceled

    friend bool operator==(const ConversionResult&, const ConversionResult&) = default;
};
