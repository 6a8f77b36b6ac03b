// The yardstick of bench/startup: a bare Qt Widgets window of the studio window's size that ends
// the process right after its first paint (measured the same way as the application).
#include <cstdlib>

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

class ExitAfterFirstPaint : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !scheduled_) {
            scheduled_ = true;
            QTimer::singleShot(0, [] { std::_Exit(0); });
        }
        return false;
    }

private:
    bool scheduled_ = false;
};

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    application.installEventFilter(new ExitAfterFirstPaint(&application));
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare window"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(QStringLiteral("Bare window"), &window));
    window.resize(1180, 760);
    window.show();
    return QApplication::exec();
}
