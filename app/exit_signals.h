// The signals that end a desktop program from outside (a logout, a session
// manager, kill, Ctrl-C in the terminal that started it): while one of
// these objects lives, they close the window the way its close box does,
// so a running conversion is stopped and leaves no unfinished file, and
// then every event loop ends, message boxes' included.
//
//   int signal = 0;
//   {
//       ExitSignals signals(window);
//       window.DoModal();
//       signal = signals.Received();
//   }
//   ...                  // the window's own cleanup
//   EndBySignal(signal); // ends the process by it, if one came
#pragma once

#include <QObject>


class QSocketNotifier;
class QWidget;

class ExitSignals : public QObject {
public:
    explicit ExitSignals(QWidget& window);
    ~ExitSignals() override;
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    // The signal that came, 0 for none.
    int Received() const { return m_received; }

private:
    static void OnSignal(int signal);
    void Arrived();

    QWidget& m_window;
    QSocketNotifier* m_notifier = nullptr;
    int m_received = 0;
};

// Ends the process by `signal` as it would have ended had nobody caught
// it, so that whoever sent it sees it obeyed. Returns at once for 0.
void EndBySignal(int signal);
