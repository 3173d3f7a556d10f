/*
 * Starts the device simulator through its launcher, talks to it over a serial port and then checks
 * what it recorded of the session. exchange writes one request and collects the reply until its
 * curly braces balance or the wait ends, so an empty result means the simulator stayed silent.
 */
#include "support/devicesimulator.h"

#include <QElapsedTimer>
#include <QSerialPort>
#include <QTest>

// Checks that the launcher brings the simulator up on a port Qt SerialPort can use and reads its records back.
class TestDeviceSimulator : public QObject
{
    Q_OBJECT

private:
    static QByteArray exchange(QSerialPort& port, const QByteArray& request, int waitMs)
    {
        port.write(request);
        port.waitForBytesWritten(1000);
        QByteArray answer;
        QElapsedTimer timer;
        timer.start();
        // An empty answer keeps the loop waiting, because zero opening and zero closing braces
        // already balance.
        while (timer.elapsed() < waitMs && (answer.isEmpty() || answer.count('{') != answer.count('}'))) {
            if (port.waitForReadyRead(50))
                answer += port.readAll();
        }
        return answer;
    }

private slots:
    void answersOnItsPortAndRecordsTheSession()
    {
        DeviceSimulator simulator;
        simulator.setHerd(2, 3);
        // The first getSystemTime request goes unanswered; the second gets a reply.
        simulator.addFault("getSystemTime@1:silence");
        QVERIFY2(simulator.start(), qPrintable(simulator.lastError()));

        QSerialPort port(simulator.portPath());
        port.setBaudRate(115200);
        QVERIFY(port.open(QIODevice::ReadWrite));
        const QByteArray id = exchange(port, "{\"cmd\":\"devID\"}", 2000);
        QVERIFY(id.contains("\"devID\""));
        QCOMPARE(exchange(port, "{\"cmd\":\"getSystemTime\"}", 300), QByteArray());
        QVERIFY(exchange(port, "{\"cmd\":\"getSystemTime\"}", 2000).startsWith("{\"getSystemTime\":"));
        port.close();

        QVERIFY(simulator.stop());
        QCOMPARE(simulator.sessionCount(), 1);
        // The received record holds all three requests, the unanswered one included.
        QCOMPARE(simulator.sessionReceived(1),
                 QByteArray("{\"cmd\":\"devID\"}{\"cmd\":\"getSystemTime\"}{\"cmd\":\"getSystemTime\"}"));
        QVERIFY(simulator.sessionSent(1).startsWith(id));
        QCOMPARE(simulator.animals().size(), 2);
        QCOMPARE(simulator.animal(2).value("header").toObject().value("visualId").toInt(), 1002);
        QCOMPARE(simulator.deviceFile(1).size(), 16384);
        QVERIFY(simulator.violations().isEmpty());
    }

    void reportsAScenarioItCannotUse()
    {
        DeviceSimulator simulator;
        simulator.addFault("getSystemTime:nonsense");
        // A fault it cannot parse makes start fail, and lastError names the bad part.
        QVERIFY(!simulator.start());
        QVERIFY(simulator.lastError().contains("nonsense"));
    }
};

QTEST_GUILESS_MAIN(TestDeviceSimulator)
#include "tst_devicesimulator.moc"
