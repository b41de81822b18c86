// SPDX-License-Identifier: GPL-3.0-or-later
// The program's media player: the state the desktop is shown for each state
// of the reader, a text's title, and the player and commands served on a
// session bus of the test's own.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QAbstractEventDispatcher>
#include <QDBusReply>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include "DesktopControl.h"
#include "MprisService.h"

// Checks PlayerStateOf and ShortTitle from tables of rows, then drives an MprisService over D-Bus,
// building a new one in each bus test and in each row of methodsBecomeCommands. initTestCase has
// to come first: it starts the daemon and publishes its address, which both connections use.
// sessionBus() plays the panel or command line, while the connection from copy() belongs to the
// service. Both ends live in this one thread, so a call must let the event loop run while it
// waits, or not wait at all.
Q_DECLARE_METATYPE(PlaybackStatus)
Q_DECLARE_METATYPE(DesktopCommand)

namespace {

const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");

// A property as a panel reads it. The player answers from this thread's
// event loop, which runs while the answer is awaited.
QVariant Get(const QString& interface, const QString& name) {
    QDBusMessage get = QDBusMessage::createMethodCall(
        MprisService::kServiceName, MprisService::kObjectPath,
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << name;
    // With plain QDBus::Block the service, which lives in this thread, could not handle the call,
    // and the wait would end at the 5000 ms limit.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::BlockWithGui, 5000);
    // An error reply or a timeout becomes an invalid QVariant, which converts to an empty string
    // or false, so a comparison with real text or with true fails on it.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    // Properties.Get wraps its value in a D-Bus variant; it is unwrapped here so that callers can
    // convert the result directly.
    return reply.arguments().at(0).value<QDBusVariant>().variant();
}

}  // namespace

class TestDesktopControl : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        // A bus of the test's own, so that no other player or copy of the
        // program is on it; set before Qt first connects to a session bus.
        bus_.start(QStringLiteral("dbus-daemon"),
                   {"--session", "--nofork", "--nopidfile", "--print-address"});
        QVERIFY2(bus_.waitForStarted(5000), "dbus-daemon (Debian's dbus-daemon) is needed");
        // The daemon prints its address as one line. Waiting for the whole line avoids reading
        // half an address, and QTRY_VERIFY keeps the event loop running so that QProcess can take
        // in the output.
        QTRY_VERIFY(bus_.canReadLine());
        // The line still ends in its newline, which must not become part of the address.
        address_ = QString::fromUtf8(bus_.readLine().trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
        // The first sessionBus() call opens the connection and Qt keeps it, so later calls in the
        // tests get this same one.
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }
    void cleanupTestCase() {
        // --nofork keeps the daemon as the direct child, so the kill reaches it; the wait lets it
        // end before QProcess is destroyed.
        bus_.kill();
        bus_.waitForFinished(2000);
    }

    void playerState_data() {
        QTest::addColumn<bool>("speaking");
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("readingOn");
        QTest::addColumn<QString>("lastText");
        QTest::addColumn<PlaybackStatus>("status");
        // One column for two fields: playerState compares both canPlay and canPause with it, so
        // they must agree in each row.
        QTest::addColumn<bool>("canPlayPause");
        QTest::addColumn<bool>("canStop");
        QTest::addColumn<bool>("canRepeat");
        QTest::addColumn<bool>("canGoNext");
        QTest::addColumn<bool>("canGoPrevious");
        QTest::addColumn<QString>("title");
        const QString text = QStringLiteral("Una frase.");
        // Reading is on here, yet canRepeat is false because there is no last text.
        QTest::newRow("idle") << false << false << true << QString() << PlaybackStatus::Stopped
                              << false << false << false << false << false << QString();
        QTest::newRow("speaking") << true << false << true << text << PlaybackStatus::Playing
                                  << true << true << false << true << true << text;
        // Differs from the speaking row only in the status and in canStop: a paused text can be
        // moved through or resumed, but not stopped.
        QTest::newRow("paused") << true << true << true << text << PlaybackStatus::Paused << true
                                << false << false << true << true << text;
        // Previous, with nothing heard, reads the last text again.
        QTest::newRow("stopped, a text to repeat")
            << false << false << true << text << PlaybackStatus::Stopped << false << false << true
            << false << true << QString();
        QTest::newRow("reading off: nothing to repeat")
            << false << false << false << QString() << PlaybackStatus::Stopped << false << false
            << false << false << false << QString();
        // What is being heard stays controllable although reading is off; with the last text
        // empty, only the title is lost.
        QTest::newRow("reading switched off while heard")
            << true << false << false << QString() << PlaybackStatus::Playing << true << true
            << false << true << true << QString();
    }
    void playerState() {
        QFETCH(bool, speaking);
        QFETCH(bool, paused);
        QFETCH(bool, readingOn);
        QFETCH(QString, lastText);
        const PlayerState state = PlayerStateOf(speaking, paused, readingOn, lastText);
        QTEST(state.status, "status");
        QTEST(state.canPlay, "canPlayPause");
        QTEST(state.canPause, "canPlayPause");
        QTEST(state.canStop, "canStop");
        QTEST(state.canRepeat, "canRepeat");
        QTEST(state.canGoNext, "canGoNext");
        QTEST(state.canGoPrevious, "canGoPrevious");
        QTEST(state.title, "title");
    }

    void shortTitle_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        // The ellipsis, expected only where something was left out: "Ciao." comes back without it.
        const QString more = QString(QChar(0x2026));
        QTest::newRow("short") << "Ciao."
                               << "Ciao.";
        QTest::newRow("lines and blanks on one line") << "  Uno\n\tdue\r\n tre  "
                                                      << "Uno due tre";
        QTest::newRow("eight words at most")
            << "uno due tre quattro cinque sei sette otto nove dieci"
            << "uno due tre quattro cinque sei sette otto" + more;
        // The first two words take 26 + 1 + 19 = 46 characters; the third, with its blank, would
        // make 66. The cut therefore falls between words, at 46, not inside a word at 60.
        QTest::newRow("sixty characters at most")
            << "Precipitevolissimevolmente sovrabbondantemente incomprensibilmente detto"
            << "Precipitevolissimevolmente sovrabbondantemente" + more;
        // With no blank to cut at, the word itself is cut: 60 of its 100 letters, and the ellipsis
        // comes on top of the sixty.
        QTest::newRow("one long word: its start")
            << QString(100, QLatin1Char('a')) << QString(60, QLatin1Char('a')) + more;
        // Read whole, this would be just two words, "Inizio. fine", within both limits and with no
        // ellipsis. The expected title shows that the search for words gives up before the far
        // end.
        QTest::newRow("a long text: only its head is read")
            << "Inizio. " + QString(1000000, QLatin1Char(' ')) + "fine"
            << "Inizio." + more;
        QTest::newRow("empty") << ""
                               << "";
    }
    void shortTitle() {
        QFETCH(QString, text);
        QTEST(ShortTitle(text), "title");
    }

    // The player as panels and playerctl see it, and what they send.
    void servedOnTheBus() {
        MprisService service(QStringLiteral("io.github.voxanello.Voxanello"), copy());
        QString why;
        QVERIFY2(service.start(&why), qPrintable(why));
        QCOMPARE(Get(kRoot, "Identity").toString(), QStringLiteral("Voxanello"));
        QCOMPARE(Get(kRoot, "DesktopEntry").toString(),
                 QStringLiteral("io.github.voxanello.Voxanello"));
        QCOMPARE(Get(kRoot, "CanRaise").toBool(), true);
        QCOMPARE(Get(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Stopped"));
        QCOMPARE(Get(kPlayer, "CanControl").toBool(), true);
        // Nothing has been published yet, so the player starts as stopped with nothing to play.
        QCOMPARE(Get(kPlayer, "CanPlay").toBool(), false);

        // Each change is told, with only what changed.
        QVariantMap told;
        // Set up before the first publish, so that no announcement is missed.
        QSignalSpy spy(this, &TestDesktopControl::propertiesChanged);
        // The bus connection needs a slot named by its signature, matching the signal's three
        // arguments; onPropertiesChanged then passes the map on to the spy through a signal of
        // this class.
        QVERIFY(QDBusConnection::sessionBus().connect(
            MprisService::kServiceName, MprisService::kObjectPath,
            QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
            this, SLOT(onPropertiesChanged(QString, QVariantMap, QStringList))));
        service.publish(PlayerStateOf(true, false, true, QStringLiteral("Primo testo letto.")));
        QTRY_COMPARE(spy.size(), 1);
        told = spy.at(0).at(0).toMap();
        QCOMPARE(told.value("PlaybackStatus").toString(), QStringLiteral("Playing"));
        QCOMPARE(told.value("CanPause").toBool(), true);
        QVERIFY(told.contains("Metadata"));
        // A text heard can be moved through, either way.
        QCOMPARE(told.value("CanGoNext").toBool(), true);
        QCOMPARE(told.value("CanGoPrevious").toBool(), true);
        // The same state again must announce nothing. If it did, that announcement would be the
        // spy's second entry and the check of its keys below would fail.
        service.publish(PlayerStateOf(true, false, true, QStringLiteral("Primo testo letto.")));
        service.publish(PlayerStateOf(true, true, true, QStringLiteral("Primo testo letto.")));
        QTRY_COMPARE(spy.size(), 2);
        // Going from playing to paused leaves the title and the other published abilities as they
        // were. canStop changes too, but it is not among the announced properties.
        QCOMPARE(spy.at(1).at(0).toMap().keys(), QStringList{"PlaybackStatus"});
        QCOMPARE(Get(kPlayer, "PlaybackStatus").toString(), QStringLiteral("Paused"));

        // The metadata: the text's title, and a track id that is an object path.
        const QDBusArgument arg = Get(kPlayer, "Metadata").value<QDBusArgument>();
        QVariantMap metadata;
        arg >> metadata;
        QCOMPARE(metadata.value("xesam:title").toString(), QStringLiteral("Primo testo letto."));
        QCOMPARE(metadata.value("mpris:trackid").value<QDBusObjectPath>().path(),
                 QStringLiteral("/io/github/voxanello/Voxanello/Text"));
    }

    void methodsBecomeCommands_data() {
        QTest::addColumn<QString>("interface");
        QTest::addColumn<QString>("method");
        QTest::addColumn<DesktopCommand>("command");
        const QString control = QString::fromLatin1(MprisService::kControlInterface);
        QTest::newRow("Play") << kPlayer << "Play" << DesktopCommand::Play;
        QTest::newRow("Pause") << kPlayer << "Pause" << DesktopCommand::Pause;
        QTest::newRow("PlayPause") << kPlayer << "PlayPause" << DesktopCommand::PlayPause;
        QTest::newRow("Stop") << kPlayer << "Stop" << DesktopCommand::Stop;
        // Previous and PreviousSentence stay two commands, whereas Next and NextSentence become
        // the same one.
        QTest::newRow("Previous") << kPlayer << "Previous" << DesktopCommand::Previous;
        QTest::newRow("Next") << kPlayer << "Next" << DesktopCommand::Next;
        QTest::newRow("Raise") << kRoot << "Raise" << DesktopCommand::Raise;
        QTest::newRow("--pause-resume") << control << "PauseResume" << DesktopCommand::PlayPause;
        QTest::newRow("--stop") << control << "Stop" << DesktopCommand::Stop;
        QTest::newRow("--repeat") << control << "Repeat" << DesktopCommand::Repeat;
        QTest::newRow("--next-sentence") << control << "NextSentence" << DesktopCommand::Next;
        QTest::newRow("--previous-sentence")
            << control << "PreviousSentence" << DesktopCommand::PreviousSentence;
        QTest::newRow("--read-selection")
            << control << "ReadSelection" << DesktopCommand::ReadSelection;
        QTest::newRow("--read-clipboard")
            << control << "ReadClipboard" << DesktopCommand::ReadClipboard;
    }
    void methodsBecomeCommands() {
        QFETCH(QString, interface);
        QFETCH(QString, method);
        MprisService service(QStringLiteral("io.github.voxanello.Voxanello"), copy());
        QString why;
        QVERIFY2(service.start(&why), qPrintable(why));
        QList<DesktopCommand> got;
        connect(&service, &DesktopControl::command, this,
                [&](DesktopCommand command) { got << command; });
        const QDBusMessage call = QDBusMessage::createMethodCall(
            MprisService::kServiceName, MprisService::kObjectPath, interface, method);
        // Asynchronous: the service answers from this thread's event loop.
        QDBusConnection::sessionBus().asyncCall(call);
        // The count must be exactly one before the command itself is compared; the wait runs the
        // event loop that delivers the call.
        QTRY_COMPARE(got.size(), 1);
        QTEST(got.front(), "command");
    }

    // The command line's road to a running copy, and without one.
    void remoteCommands() {
        QString why;
        // Services of earlier tests were locals and are destroyed by now, so none may still be
        // found on the bus.
        QCOMPARE(SendRemoteCommand(QStringLiteral("Stop"), &why), RemoteResult::NotRunning);
        QCOMPARE(why, QStringLiteral("Voxanello is not running"));
        {
            // The inner block ends the service's life before the last check, which expects
            // NotRunning again.
            MprisService service(QStringLiteral("io.github.voxanello.Voxanello"), copy());
            QVERIFY2(service.start(&why), qPrintable(why));
            QList<DesktopCommand> got;
            connect(&service, &DesktopControl::command, this,
                    [&](DesktopCommand command) { got << command; });
            QCOMPARE(SendRemoteCommand(QStringLiteral("Repeat"), &why), RemoteResult::Done);
            // Compared at once, without a retry: the command must have been handed on before
            // SendRemoteCommand returned Done.
            QCOMPARE(got, QList<DesktopCommand>{DesktopCommand::Repeat});
            // The copy is there but does not know the method, which must be told apart from no
            // copy running.
            QCOMPARE(SendRemoteCommand(QStringLiteral("NoSuchCommand"), &why),
                     RemoteResult::Failed);
            QVERIFY(!why.isEmpty());
        }
        // Gone with the copy that served it.
        QCOMPARE(SendRemoteCommand(QStringLiteral("Stop"), &why), RemoteResult::NotRunning);
    }

    // A command that does not apply now is answered with the reason, which
    // the command line shows; one that applies is answered once done.
    void refusedCommandsAreAnsweredWithTheReason() {
        MprisService service(QStringLiteral("io.github.voxanello.Voxanello"), copy());
        QString why;
        QVERIFY2(service.start(&why), qPrintable(why));
        QList<DesktopCommand> got;
        // The handler runs directly inside the emission, so refuse() is called while the command
        // is still being handled and its caller still waits for the answer.
        connect(&service, &DesktopControl::command, this, [&](DesktopCommand command) {
            got << command;
            if (command == DesktopCommand::Stop)
                service.refuse(QStringLiteral("the reading is paused: resume it first"));
        });
        QCOMPARE(SendRemoteCommand(QStringLiteral("Stop"), &why), RemoteResult::Refused);
        QCOMPARE(why, QStringLiteral("the reading is paused: resume it first"));
        // Cleared so that the check after Repeat cannot meet the earlier reason.
        why.clear();
        QCOMPARE(SendRemoteCommand(QStringLiteral("Repeat"), &why), RemoteResult::Done);
        QVERIFY(why.isEmpty());
        // The refused Stop is in the list too: the handler does the refusing, after the command
        // has reached it. The extra parentheses keep the comma in the braces from splitting the
        // macro's arguments.
        QCOMPARE(got, (QList<DesktopCommand>{DesktopCommand::Stop, DesktopCommand::Repeat}));
        // A refusal belongs to its own command only.
        QCOMPARE(SendRemoteCommand(QStringLiteral("PauseResume"), &why), RemoteResult::Done);
    }

    // However many calls come at once, each turn of the event loop hands on
    // only a few commands, so the window's own events keep their turn; a
    // run of pause/resume calls keeps its effect (an odd number pauses), and
    // what comes after it comes in its order.
    void aFloodOfCallsIsHandedOnAFewAtATurn() {
        MprisService service(QStringLiteral("io.github.voxanello.Voxanello"), copy());
        QString why;
        QVERIFY2(service.start(&why), qPrintable(why));
        int toggles = 0, inThisTurn = 0, mostInATurn = 0;
        QList<DesktopCommand> after;
        connect(&service, &DesktopControl::command, this, [&](DesktopCommand command) {
            // Counts this command first, then keeps the highest count seen between two resets.
            mostInATurn = std::max(mostInATurn, ++inThisTurn);
            if (command == DesktopCommand::PlayPause)
                ++toggles;
            else
                after << command;
        });
        // awake comes each time the event loop returns from where it could wait, so resetting
        // there makes inThisTurn a count for one turn.
        const QMetaObject::Connection turns =
            connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake, this,
                    [&] { inThisTurn = 0; });
        const QDBusMessage playPause = QDBusMessage::createMethodCall(
            MprisService::kServiceName, MprisService::kObjectPath, kPlayer, "PlayPause");
        // Odd on purpose: an even number of toggles cancels out, and dropping them all would look
        // the same as handling them.
        constexpr int kCalls = 10001;
        // send() neither waits for a reply nor runs the event loop, so the calls pile up until the
        // wait below lets the service take them.
        for (int i = 0; i < kCalls; ++i)
            QVERIFY(QDBusConnection::sessionBus().send(playPause));
        // Sent last on the same connection, so its arrival marks the end of the run: the toggles
        // handed on by then are the final number.
        QDBusConnection::sessionBus().send(QDBusMessage::createMethodCall(
            MprisService::kServiceName, MprisService::kObjectPath, kPlayer, "Stop"));
        QTRY_COMPARE_WITH_TIMEOUT(after.size(), 1, 60000);
        // The dispatcher and the test object both outlive this function, while the lambda refers
        // to a local counter, so the connection must end here.
        disconnect(turns);
        QCOMPARE(after.front(), DesktopCommand::Stop);
        qInfo("%d calls: %d pause/resume handed on, at most %d commands in one turn", kCalls,
              toggles, mostInATurn);
        // 10001 calls amount to one toggle; merging may drop them only in pairs, so 1, 3 or 999
        // handed on would all be right.
        QCOMPARE(toggles % 2, 1);
        // The division gives 1000, so at most 999 may be handed on: the run has to be merged, not
        // merely spread over many turns.
        QVERIFY(toggles < kCalls / 10);
        QVERIFY2(mostInATurn <= 8, qPrintable(QString::number(mostInATurn)));
    }

signals:
    void propertiesChanged(const QVariantMap& changed);

public slots:
    // Must remain a slot with exactly these parameter types, since the bus connection finds it by
    // its signature. PropertiesChanged serves all interfaces of the object, hence the test for the
    // player's; the list of invalidated properties is not passed on.
    void onPropertiesChanged(const QString& interface, const QVariantMap& changed,
                             const QStringList&) {
        if (interface == kPlayer)
            emit propertiesChanged(changed);
    }

private:
    // The running copy's end, on a connection of its own as in its own
    // process: the calls go through the bus, not straight to the object.
    QDBusConnection copy() {
        // Needs the address read in initTestCase. While a connection named "copy" is open,
        // connectToBus returns that one, and nothing in this class closes it, so successive
        // services can share it.
        return QDBusConnection::connectToBus(address_, QStringLiteral("copy"));
    }

    QProcess bus_;
    QString address_;
};

QTEST_MAIN(TestDesktopControl)
#include "tst_desktopcontrol.moc"
