#pragma once
// The application object: its title, and the standard exception display that shows a failure
// escaping any event handler and lets the event loop go on.
#include <QApplication>

namespace duskell {

class DuskellApplication : public QApplication {
    Q_OBJECT
public:
    DuskellApplication(int& argc, char** argv);

    bool notify(QObject* receiver, QEvent* event) override;

    // Shows `message` in a modal critical message box titled with the application title,
    // centred over the screen window, and repeats it as one line on standard error.
    static void showException(const QString& message);
};

} // namespace duskell
