#include "ui/progress_ctrl.h"

#include <algorithm>

CProgressCtrl::CProgressCtrl(QWidget* parent) : QProgressBar(parent)
{
    setTextVisible(false);
    Show();
}

void CProgressCtrl::SetRange(short lower, short upper)
{
    // The cast keeps the bits: a short of -1 becomes 65535.
    m_lower = static_cast<unsigned short>(lower);
    m_upper = static_cast<unsigned short>(upper);
    m_position = Clamp(m_position);
    Show();
}

void CProgressCtrl::GetRange(int& lower, int& upper) const
{
    lower = m_lower;
    upper = m_upper;
}

int CProgressCtrl::SetPos(int position)
{
    const int previous = m_position;
    m_position = Clamp(position);
    Show();
    return previous;
}

int CProgressCtrl::Clamp(int position) const
{
    // With a reversed range the lower bound wins; std::clamp would be undefined there.
    return std::max(m_lower, std::min(position, m_upper));
}

void CProgressCtrl::Show()
{
    // An empty range shows an empty bar; Qt would show a busy animation.
    if (m_upper <= m_lower) {
        setRange(0, 1);
        setValue(0);
        return;
    }
    setRange(m_lower, m_upper);
    setValue(m_position);
}
