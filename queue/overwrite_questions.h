// "Overwrite file?" about each output of a batch of files (a drop, the
// command line), asked in the batch's order. While more than one question
// is ahead, the box offers Yes to All and No to All beside Yes and No, so
// that two hundred files whose outputs exist need one answer, not two
// hundred; such an answer stands for the rest of the batch.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class OverwriteQuestions {
public:
    explicit OverwriteQuestions(QStringList outputs);

    // Whether output number `index` may be written: nothing is there now,
    // or the user says Yes (or said Yes to All before).
    bool MayWrite(qsizetype index);

private:
    QStringList m_outputs;
    // How many outputs from each index on existed when the batch came: the
    // questions still to come.
    std::vector<qsizetype> m_questionsFrom;
    std::optional<bool> m_answerForAll;
};
