// A single-line field that lets the user type only an unsigned decimal
// number: digits, backspace and the locale's decimal separator, at most
// once. Only typed characters are checked: paste, drops and text set by the
// program go in as they are.
#pragma once

#include <QLineEdit>
#include <QString>

class CNumericEdit : public QLineEdit {
    Q_OBJECT

public:
    // Takes the separator of the user's locale, once.
    explicit CNumericEdit(QWidget* parent = nullptr);
    // Takes the given separator; empty means none can be typed.
    explicit CNumericEdit(const QString& decimalSeparator, QWidget* parent = nullptr);

    const QString& DecimalSeparator() const { return m_strDecimal; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;

private:
    enum class CharVerdict {
        Pass,     // the field inserts it as usual
        Refuse,   // dropped silently
        Handled,  // the field's text was rewritten instead
    };
    CharVerdict OnChar(QChar c);

    QString m_strDecimal;
};
