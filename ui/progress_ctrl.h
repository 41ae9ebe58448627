// The progress bar in the classic 16-bit form: the range is two 16-bit
// values and a position outside the range is clamped to its nearer end.
#pragma once

#include <QProgressBar>

class CProgressCtrl : public QProgressBar {
    Q_OBJECT

public:
    explicit CProgressCtrl(QWidget* parent = nullptr);

    // Both bounds are taken as unsigned 16-bit values (0 to 65535).
    void SetRange(short lower, short upper);
    void GetRange(int& lower, int& upper) const;
    // Clamps into the range; returns the previous position.
    int SetPos(int position);
    int GetPos() const { return m_position; }

private:
    int Clamp(int position) const;
    void Show();

    int m_lower = 0;
    int m_upper = 100;
    int m_position = 0;
};
