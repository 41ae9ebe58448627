// The progress bar with the classic control's two ranges: SetRange takes
// 16-bit values, SetRange32 full integers. A position outside the range is
// clamped to its nearer end.
#pragma once

#include <QProgressBar>

class CProgressCtrl : public QProgressBar {
    Q_OBJECT

public:
    explicit CProgressCtrl(QWidget* parent = nullptr);

    // Both bounds are taken as unsigned 16-bit values (0 to 65535).
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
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
