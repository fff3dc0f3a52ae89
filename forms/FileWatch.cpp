#include "forms/FileWatch.h"

#include <QFile>
#include <QFileInfo>

#include <sys/vfs.h>

FileWatch::FileWatch(QObject* parent) : QObject(parent) {
    m_soon.setSingleShot(true);
    m_soon.setInterval(LookMs);
    m_poll.setInterval(PollMs);
    connect(&m_soon, &QTimer::timeout, this, &FileWatch::look);
    connect(&m_poll, &QTimer::timeout, this, &FileWatch::look);
}

bool FileWatch::changesAreNotified(const QString& path) {
    struct statfs fs {};
    if (statfs(QFile::encodeName(path).constData(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE (sshfs and the like)
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x47504653UL: // GPFS
    case 0x0BD00BD0UL: // Lustre
        return false;
    default:
        return true;
    }
}

void FileWatch::stop() {
    delete m_watcher;
    m_watcher = nullptr;
    m_soon.stop();
    m_poll.stop();
}

void FileWatch::watch(const QString& path, bool polled) {
    stop();
    if (!polled && changesAreNotified(path)) {
        m_watcher = new QFileSystemWatcher(this);
        // The folder too: a file moved or renamed over the name shows there.
        if (m_watcher->addPath(path) && m_watcher->addPath(QFileInfo(path).absolutePath())) {
            connect(m_watcher, &QFileSystemWatcher::fileChanged, this, &FileWatch::changed);
            connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, &FileWatch::changed);
        } else {
            delete m_watcher; // no watch left in the system: polled
            m_watcher = nullptr;
        }
    }
    if (mode() == Mode::Polled) m_poll.start();
    m_soon.start();
}

void FileWatch::changed() {
    // A writer's every write notifies; one look for all that come within LookMs.
    if (!m_soon.isActive()) m_soon.start();
}
