/*
 * Tests password input. PasswordEntry turns single key bytes into asterisks, erase sequences and a
 * final step. Console reads a password in one of two ways: as one line from a stream that is not a
 * terminal, or as a masked prompt on a terminal. It reports the result through readLineSuccess or
 * readLineCancel. Stream cases read from a pipe and write to a temporary file, so the written
 * bytes can be read back. Terminal cases run the QV_PASSWORD_PROMPT helper in a TerminalSession,
 * type keys or send signals, and then check the echo, the exit status, the restored terminal mode
 * and the outcome file that the helper writes.
 */
#include "model/console.h"
#include "model/passwordentry.h"
#include "support/terminalsession.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

// A pipe whose read end is a C stream holding exactly `input`: standard input redirected from a file or a pipe.
std::FILE* streamOf(const QByteArray& input)
{
    // All of `input` is written before the read end is handed out, so a reader sees the data and
    // then end of file. The input must fit in the pipe's buffer, because nothing reads while it is
    // written.
    int fds[2];
    if (pipe(fds) != 0)
        return nullptr;
    // Empty input skips the write and gives a stream that is at end of file at once; a short write
    // counts as failure.
    const bool written = input.isEmpty() || write(fds[1], input.constData(), size_t(input.size())) == input.size();
    // Closing the write end is what lets the reader reach end of file after the data.
    close(fds[1]);
    if (!written) {
        close(fds[0]);
        return nullptr;
    }
    return fdopen(fds[0], "r");
}

QByteArray contentOf(std::FILE* file)
{
    // Flushes pending output and rewinds, so the whole file is read from its start, wherever the
    // last write left the position.
    std::fflush(file);
    std::rewind(file);
    QByteArray content;
    char buffer[256];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        content.append(buffer, int(count));
    return content;
}

// How a terminal run ends after the keys: not at all, with Ctrl-C typed, with SIGTERM sent, or
// with SIGHUP sent.
enum class Ending { None, Interrupt, Terminate, HangUp };

} // namespace

class TestConsole : public QObject
{
    Q_OBJECT

private slots:
    void entryKeys_data();
    void entryKeys();

    void lineWithoutTerminal_data();
    void lineWithoutTerminal();
    void writeLineEndsTheLine();

    void promptOnTerminal_data();
    void promptOnTerminal();
    void signalAtThePromptOnAPipe_data();
    void signalAtThePromptOnAPipe();
};

void TestConsole::entryKeys_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QByteArray>("echo");
    QTest::addColumn<int>("end"); // PasswordEntry::Step of the last key
    QTest::addColumn<QString>("text");

    // The steps are stored as int, so the table column needs only a built-in type.
    const int done = int(PasswordEntry::Step::Done);
    const int cancelled = int(PasswordEntry::Step::Cancelled);
    const int going = int(PasswordEntry::Step::Continue);

    QTest::newRow("three characters, Enter") << QByteArray("abc\r") << QByteArray("***") << done << "abc";
    QTest::newRow("line feed ends too") << QByteArray("abc\n") << QByteArray("***") << done << "abc";
    // Each erase echoes backspace, space, backspace to blank the last asterisk. Here 'a' shows
    // '*', the backspace shows '\b \b' and 'b' shows '*', which leaves the text "b".
    QTest::newRow("backspace erases") << QByteArray("a\bb\r") << QByteArray("*\b \b*") << done << "b";
    QTest::newRow("delete erases") << QByteArray("a\x7f"
                                                 "b\r")
                                   << QByteArray("*\b \b*") << done << "b";
    // Erasing an empty entry still echoes the erase sequence, once per key.
    QTest::newRow("erase on empty entry") << QByteArray("\x7f\b\r") << QByteArray("\b \b\b \b") << done << "";
    QTest::newRow("Enter at once") << QByteArray("\r") << QByteArray() << done << "";
    // The echo counts the characters of the decoded text, not its bytes, and one erase removes all
    // the bytes of a character.
    QTest::newRow("one asterisk per character")
        << QByteArray("\xc3\xa4\xe2\x82\xac\xf0\x9f\x90\x84\r") << QByteArray("***") << done
        << QString::fromUtf8("\xc3\xa4\xe2\x82\xac\xf0\x9f\x90\x84");
    QTest::newRow("erase removes a whole character") << QByteArray("a\xf0\x9f\x90\x84\x7f"
                                                                   "b\r")
                                                     << QByteArray("**\b \b*") << done << "ab";
    // Escape and tab are kept in the text and echoed like any other character.
    QTest::newRow("control characters count") << QByteArray("\x1b\t\r") << QByteArray("**") << done << "\x1b\t";
    // Ctrl-D cancels only while the entry is empty, including after everything has been erased;
    // after some text it is an ordinary character.
    QTest::newRow("Ctrl-D on empty entry cancels") << QByteArray("\x04") << QByteArray() << cancelled << "";
    QTest::newRow("Ctrl-D after erasing everything")
        << QByteArray("a\x7f\x04") << QByteArray("*\b \b") << cancelled << "";
    QTest::newRow("Ctrl-D after text is a character") << QByteArray("a\x04"
                                                                    "b\r")
                                                      << QByteArray("***") << done
                                                      << "a\x04"
                                                         "b";
    // Without Enter the step stays Continue and the text typed so far is kept.
    QTest::newRow("no end yet") << QByteArray("ab") << QByteArray("**") << going << "ab";
}

void TestConsole::entryKeys()
{
    QFETCH(QByteArray, keys);
    QFETCH(QByteArray, echo);
    QFETCH(int, end);
    QFETCH(QString, text);

    PasswordEntry entry;
    QByteArray shown;
    PasswordEntry::Step step = PasswordEntry::Step::Continue;
    for (int i = 0; i < keys.size(); ++i) {
        QCOMPARE(step, PasswordEntry::Step::Continue); // nothing after the end is fed
        QByteArray keyEcho;
        // The echo of each key is collected on its own and appended, so the total equals the exact
        // bytes on the screen.
        step = entry.feed(keys.at(i), keyEcho);
        shown += keyEcho;
    }
    QCOMPARE(shown, echo);
    QCOMPARE(int(step), end);
    QCOMPARE(entry.text(), text);
    // clear must empty the entry, whatever step it ended on.
    entry.clear();
    QVERIFY(entry.isEmpty());
}

void TestConsole::lineWithoutTerminal_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("password");

    // Only the first line is taken, with its \n or \r\n end stripped. Input with no bytes at all
    // cancels, while an empty line succeeds with an empty password.
    QTest::newRow("first of two lines") << QByteArray("s3cr\xc3\xa9t\nsecond\n") << true
                                        << QString::fromUtf8("s3cr\xc3\xa9t");
    QTest::newRow("Windows line end") << QByteArray("pw\r\nsecond\r\n") << true << "pw";
    QTest::newRow("last line without line end") << QByteArray("pw") << true << "pw";
    QTest::newRow("empty line is an empty password") << QByteArray("\n") << true << "";
    QTest::newRow("no input at all") << QByteArray() << false << "";
}

void TestConsole::lineWithoutTerminal()
{
    QFETCH(QByteArray, input);
    QFETCH(bool, success);
    QFETCH(QString, password);

    std::FILE* in = streamOf(input);
    QVERIFY(in);
    std::FILE* out = std::tmpfile();
    QVERIFY(out);
    {
        // The console is destroyed before the output is read and the streams are closed.
        Console console(in, out);
        QSignalSpy succeeded(&console, &Console::readLineSuccess);
        QSignalSpy cancelled(&console, &Console::readLineCancel);
        console.readPassword();
        QCOMPARE(succeeded.count(), success ? 1 : 0);
        QCOMPARE(cancelled.count(), success ? 0 : 1);
        if (success) {
            QCOMPARE(succeeded.first().first().toString(), password);
            // The password from an empty line must be an empty string, not a null one.
            QVERIFY(!succeeded.first().first().toString().isNull());
        }
    }
    QCOMPARE(contentOf(out), QByteArray()); // no asterisks for a line read
    std::fclose(in);
    std::fclose(out);
}

void TestConsole::writeLineEndsTheLine()
{
    std::FILE* in = streamOf(QByteArray());
    std::FILE* out = std::tmpfile();
    QVERIFY(in && out);
    {
        Console console(in, out);
        console.writeLine(QString::fromUtf8("HI-Tier Passwort f\xc3\xbcr 276000000000001:"));
        // Written at once, before any read could block.
        QCOMPARE(contentOf(out), QByteArray("HI-Tier Passwort f\xc3\xbcr 276000000000001:\n"));
    }
    std::fclose(in);
    std::fclose(out);
}

void TestConsole::promptOnTerminal_data()
{
    QTest::addColumn<QByteArray>("keys");
    QTest::addColumn<QByteArray>("echo");
    QTest::addColumn<int>("ending");
    QTest::addColumn<QByteArray>("outcome"); // written by the helper; empty when it did not end normally
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("handled");

    // Keys are typed, erased and typed again. Enter echoes \r\n, and the outcome holds only the
    // surviving characters, hex-encoded after "success:".
    QTest::newRow("typed, erased, Enter")
        << QByteArray("ab\x7f\xc3\xa4x\bc\r") << QByteArray("**\b \b**\b \b*\r\n") << int(Ending::None)
        << QByteArray("success:"
                      + QByteArray("a\xc3\xa4"
                                   "c")
                            .toHex())
        << 0 << false;
    QTest::newRow("Enter at once") << QByteArray("\r") << QByteArray("\r\n") << int(Ending::None)
                                   << QByteArray("success:") << 0 << false;
    // Ctrl-D on the empty prompt ends the line with \r\n and writes "cancel" with no reason.
    QTest::newRow("Ctrl-D at the empty prompt")
        << QByteArray("\x04") << QByteArray("\r\n") << int(Ending::None) << QByteArray("cancel") << 0 << false;
    // Without the handler the helper dies from the signal itself and writes no outcome file.
    QTest::newRow("Ctrl-C") << QByteArray("ab") << QByteArray("**") << int(Ending::Interrupt) << QByteArray() << SIGINT
                            << false;
    QTest::newRow("SIGTERM") << QByteArray("ab") << QByteArray("**") << int(Ending::Terminate) << QByteArray()
                             << SIGTERM << false;
    // With the program's signal handler the prompt is cancelled, the terminal restored, and the run goes on to its
    // orderly end.
    QTest::newRow("Ctrl-C, signal handled") << QByteArray("ab") << QByteArray("**") << int(Ending::Interrupt)
                                            << QByteArray("cancel:interrupted") << 0 << true;
    QTest::newRow("SIGTERM, signal handled") << QByteArray("ab") << QByteArray("**") << int(Ending::Terminate)
                                             << QByteArray("cancel:interrupted") << 0 << true;
    QTest::newRow("SIGHUP, signal handled")
        << QByteArray("ab") << QByteArray("**") << int(Ending::HangUp) << QByteArray("cancel:interrupted") << 0 << true;
}

void TestConsole::promptOnTerminal()
{
    QFETCH(QByteArray, keys);
    QFETCH(QByteArray, echo);
    QFETCH(int, ending);
    QFETCH(QByteArray, outcome);
    QFETCH(int, signal);
    QFETCH(bool, handled);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString resultPath = dir.filePath("outcome");
    TerminalSession terminal;
    QStringList arguments{resultPath};
    if (handled)
        arguments << QStringLiteral("--record-signals");
    QVERIFY(terminal.start(QStringLiteral(QV_PASSWORD_PROMPT), arguments));
    // The session must start with echo, canonical input and signals on, so the final comparison
    // shows that the helper restored them.
    QVERIFY((terminal.initial.c_lflag & (ECHO | ICANON | ISIG)) == (ECHO | ICANON | ISIG));

    QVERIFY(terminal.readUntil("Password:\r\n").endsWith("Password:\r\n"));
    QVERIFY(terminal.waitForQuietMode());
    // Signal generation must stay on, so that typing Ctrl-C below makes the terminal driver send
    // SIGINT.
    QVERIFY2(terminal.currentMode().c_lflag & ISIG, "Ctrl-C must still interrupt");

    QVERIFY(terminal.type(keys));
    const QByteArray screen = "Password:\r\n" + echo;
    QCOMPARE(terminal.readUntil(screen), screen);
    // Ctrl-C goes through the terminal as a typed key; SIGTERM and SIGHUP are sent straight to the
    // helper's pid.
    if (Ending(ending) == Ending::Interrupt)
        QVERIFY(terminal.type("\x03"));
    else if (Ending(ending) == Ending::Terminate)
        QCOMPARE(kill(terminal.pid, SIGTERM), 0);
    else if (Ending(ending) == Ending::HangUp)
        QCOMPARE(kill(terminal.pid, SIGHUP), 0);

    // With the handler, the cancelled prompt ends the line with \r\n before the helper exits.
    if (handled)
        QCOMPARE(terminal.readUntil(screen + "\r\n"), screen + "\r\n");
    // -1 means the helper did not end; any other value is a wait status, read with the W macros.
    const int status = terminal.waitForEnd();
    QVERIFY2(status != -1, "the helper did not end");
    if (signal == 0) {
        QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, qPrintable(QString::number(status)));
    } else {
        QVERIFY(WIFSIGNALED(status));
        QCOMPARE(WTERMSIG(status), signal);
    }
    // In every row the local-mode flags must be back to those the session started with.
    QCOMPARE(terminal.currentMode().c_lflag, terminal.initial.c_lflag);

    QFile result(resultPath);
    if (outcome.isEmpty()) {
        // An empty expected outcome means the helper must not have created the file.
        QVERIFY(!result.exists());
    } else {
        QVERIFY(result.open(QIODevice::ReadOnly));
        QCOMPARE(result.readAll(), outcome);
    }
}

void TestConsole::signalAtThePromptOnAPipe_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGHUP") << SIGHUP;
}

// Standard input is a pipe that stays open: the signal ends the wait at once, and the line that arrives right after
// it is not taken as the password.
void TestConsole::signalAtThePromptOnAPipe()
{
    QFETCH(int, signal);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString resultPath = dir.filePath("outcome");
    QProcess prompt;
    // Here QProcess connects the helper's input and output to pipes, so no terminal is involved.
    prompt.start(QStringLiteral(QV_PASSWORD_PROMPT), {resultPath, QStringLiteral("--record-signals")});
    QVERIFY(prompt.waitForStarted());
    QByteArray shown;
    // Reads output until the prompt appears, giving up after 20 seconds without new output.
    while (!shown.contains("Password:\n") && prompt.waitForReadyRead(20000))
        shown += prompt.readAllStandardOutput();
    QVERIFY2(shown.contains("Password:\n"), shown.constData());
    // So that the signal comes while the helper waits for its input.
    QTest::qWait(200);

    // The timer starts before the signal, so the elapsed time covers everything from delivery to
    // exit.
    QElapsedTimer sinceSignal;
    sinceSignal.start();
    QCOMPARE(kill(pid_t(prompt.processId()), signal), 0);
    prompt.write("geheim\n");
    QVERIFY(prompt.waitForFinished(20000));
    // The 20-second wait only bounds a hang; the three-second limit is what shows that the wait
    // ended promptly.
    QVERIFY2(sinceSignal.elapsed() < 3000, qPrintable(QString::number(sinceSignal.elapsed())));
    // The handled signal ends the helper normally with exit code 0, not by the signal.
    QCOMPARE(prompt.exitStatus(), QProcess::NormalExit);
    QCOMPARE(prompt.exitCode(), 0);
    QFile result(resultPath);
    QVERIFY(result.open(QIODevice::ReadOnly));
    QCOMPARE(result.readAll(), QByteArray("cancel:interrupted"));
}

QTEST_GUILESS_MAIN(TestConsole)
#include "tst_console.moc"
