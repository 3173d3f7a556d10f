// The run lock of a device: which names lead to one device, a second lock of the same device while the first is
// held, and the lock of a process that was killed.
#include "device/portlock.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class TestPortLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everyNameOfTheDeviceHasItsKey();
    void secondLockOfTheDeviceIsBusy();
    void lockOfAKilledProcessIsTaken();

private:
    QTemporaryDir dir;
    QString device;
    QString link;
    QString linkToLink;
};

void TestPortLock::initTestCase()
{
    QVERIFY(dir.isValid());
    // A file stands in for the device node: what counts is where the names lead.
    device = dir.filePath(QStringLiteral("ttyACM0"));
    QFile node(device);
    QVERIFY(node.open(QIODevice::WriteOnly));
    link = dir.filePath(QStringLiteral("usb-Quorvel-if00"));
    linkToLink = dir.filePath(QStringLiteral("quorvel"));
    QVERIFY(QFile::link(device, link));
    QVERIFY(QFile::link(QStringLiteral("usb-Quorvel-if00"), linkToLink)); // relative, as udev makes them
}

void TestPortLock::everyNameOfTheDeviceHasItsKey()
{
    const QString key = PortLock::deviceKey(device);
    QCOMPARE(PortLock::deviceKey(link), key);
    QCOMPARE(PortLock::deviceKey(linkToLink), key);
    QCOMPARE(PortLock::deviceKey(dir.path() + QStringLiteral("/./sub/../ttyACM0")), key);
    QVERIFY(PortLock::deviceKey(dir.filePath(QStringLiteral("ttyACM1"))) != key);
    QCOMPARE(PortLock::lockFileFor(PortLock::deviceKey(link)), PortLock::lockFileFor(key));
    QVERIFY(PortLock::lockFileFor(key) != PortLock::lockFileFor(PortLock::deviceKey(QStringLiteral("/dev/ttyACM0"))));
    // A bare name is a device in /dev, as the serial port library opens it.
    QCOMPARE(PortLock::deviceKey(QStringLiteral("null")), QStringLiteral("/dev/null"));
    QCOMPARE(PortLock::deviceKey(QStringLiteral("ttyACM9")), QStringLiteral("/dev/ttyACM9"));
}

void TestPortLock::secondLockOfTheDeviceIsBusy()
{
    PortLock first;
    QCOMPARE(first.acquire(link), PortLock::Outcome::Taken);
    QVERIFY(first.isHeld());
    QFile file(first.lockFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray::number(QCoreApplication::applicationPid()) + '\n');
    file.close();

    PortLock second;
    QCOMPARE(second.acquire(linkToLink), PortLock::Outcome::Busy);
    QVERIFY(!second.isHeld());
    QCOMPARE(second.holder(), QCoreApplication::applicationPid());
    QCOMPARE(second.acquire(device), PortLock::Outcome::Busy);

    first.release();
    QVERIFY(!QFile::exists(first.lockFilePath()));
    QCOMPARE(second.acquire(device), PortLock::Outcome::Taken);
    second.release();
}

void TestPortLock::lockOfAKilledProcessIsTaken()
{
    int ready[2];
    QCOMPARE(pipe(ready), 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        PortLock lock;
        const char outcome = lock.acquire(device) == PortLock::Outcome::Taken ? 'T' : 'F';
        if (write(ready[1], &outcome, 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    close(ready[1]);
    char outcome = 0;
    QCOMPARE(read(ready[0], &outcome, 1), ssize_t(1));
    close(ready[0]);
    QCOMPARE(outcome, 'T');

    PortLock lock;
    QCOMPARE(lock.acquire(link), PortLock::Outcome::Busy);
    QCOMPARE(lock.holder(), qint64(child));

    // Killed, the holder cannot remove its file: it stays, with the dead process's ID, and keeps nobody out.
    QCOMPARE(kill(child, SIGKILL), 0);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY(QFile::exists(PortLock::lockFileFor(PortLock::deviceKey(device))));
    QCOMPARE(lock.acquire(link), PortLock::Outcome::Taken);
    QFile file(lock.lockFilePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray::number(QCoreApplication::applicationPid()) + '\n');
}

QTEST_GUILESS_MAIN(TestPortLock)
#include "tst_portlock.moc"
