// A static text line of the dialog. Its text is kept whole; with the end
// ellipsis on, a text wider than the control is drawn cut with "..." at the
// end, so a long path still shows where it starts.
#pragma once

#include <QLabel>

class CStaticText : public QLabel {
    Q_OBJECT

public:
    explicit CStaticText(QWidget* parent = nullptr);

    void SetEndEllipsis(bool on);
    bool EndEllipsis() const { return m_endEllipsis; }
    // The text as it is drawn now: the whole text, or its cut form.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    bool m_endEllipsis = false;
};
