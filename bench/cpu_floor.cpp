// The least CPU a Qt Widgets program pays for the wakes Nivrec cannot avoid: it reads a
// serial line on every arrival and repaints one label at most every 40 ms, as Nivrec's view
// does. bench/cpu_at_pace.sh runs it beside nivrec on the same kind of line.
// Usage: bench_cpu_floor DEVICE

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSocketNotifier>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_cpu_floor DEVICE\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    QLabel label(QStringLiteral("0"));
    label.resize(640, 480);
    label.show();
    long long records = 0;
    QElapsedTimer sincePaint;
    sincePaint.start();
    QSocketNotifier notifier(fd, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &label, [&] {
        char buf[4096];
        const ssize_t got = ::read(fd, buf, sizeof buf);
        if (got <= 0) return app.quit(); // the line went away
        for (ssize_t i = 0; i < got; ++i)
            records += buf[i] == '\n';
        if (sincePaint.elapsed() >= 40) {
            sincePaint.restart();
            label.setText(QString::number(records));
        }
    });
    const int rc = app.exec();
    ::close(fd);
    return rc;
}
