// SPDX-License-Identifier: GPL-3.0-or-later
#include "MprisService.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

// Puts the program on the session bus as an MPRIS player with an extra control interface, and
// sends commands to a running copy from another process. Adaptors owned by the service turn bus
// calls into DesktopCommand values for take(), which queues them; a timer then runs handOn(),
// which delivers a few per turn and answers the waiting callers. In the other direction the
// adaptors read state() on demand, and changed() broadcasts what differs. Nothing is served until
// start() succeeds and sets serving_, which changed() and the destructor both check.
// SendRemoteCommand is the client end and maps the reply to a RemoteResult.
const char* const MprisService::kServiceName = "org.mpris.MediaPlayer2.voxanello";
const char* const MprisService::kObjectPath = "/org/mpris/MediaPlayer2";
const char* const MprisService::kControlInterface = "io.github.voxanello.Voxanello.Control";
// handOn() answers a refused call with this name and SendRemoteCommand compares against it to tell
// Refused from Failed, so both ends must use the same string.
const char* const MprisService::kNotAvailableError =
    "io.github.voxanello.Voxanello.Error.NotAvailable";

namespace {

const char* const kRootInterface = "org.mpris.MediaPlayer2";
// Sent as the interface name in PropertiesChanged. It must stay equal to the interface in
// MprisPlayerAdaptor's class info, or listeners would not match the new values to the player.
const char* const kPlayerInterface = "org.mpris.MediaPlayer2.Player";
// The one track there ever is: the text being read. Players name their
// tracks with object paths of their own, outside /org/mpris.
const char* const kTrackId = "/io/github/voxanello/Voxanello/Text";
const char* const kBusyError = "io.github.voxanello.Voxanello.Error.Busy";

QString StatusName(PlaybackStatus status) {
    switch (status) {
        case PlaybackStatus::Playing:
            return QStringLiteral("Playing");
        case PlaybackStatus::Paused:
            return QStringLiteral("Paused");
        case PlaybackStatus::Stopped:
            // Leaves the switch for the return below, which also covers a value outside the three.
            break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap Metadata(const PlayerState& state) {
    QVariantMap metadata;
    // MPRIS wants the track id as a D-Bus object path, so it is wrapped; a plain QString would go
    // out as a string. It is present even when there is no title.
    metadata.insert(QStringLiteral("mpris:trackid"),
                    QVariant::fromValue(QDBusObjectPath(QString::fromLatin1(kTrackId))));
    if (!state.title.isEmpty())
        metadata.insert(QStringLiteral("xesam:title"), state.title);
    return metadata;
}

}  // namespace

// org.mpris.MediaPlayer2: the player as an application.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    explicit MprisRootAdaptor(MprisService* service)
        : QDBusAbstractAdaptor(service), service_(service) {}

    // Ending the program goes through its exit question, on screen.
    bool CanQuit() const { return false; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const { return QStringLiteral("Voxanello"); }
    QString DesktopEntry() const { return service_->desktopEntry(); }
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public slots:
    void Raise() { service_->take(DesktopCommand::Raise); }
    void Quit() {}

private:
    MprisService* service_;
};

// org.mpris.MediaPlayer2.Player: the reading.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoPrevious)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPause)
    Q_PROPERTY(bool CanSeek READ No)
    Q_PROPERTY(bool CanControl READ Yes)
public:
    explicit MprisPlayerAdaptor(MprisService* service)
        : QDBusAbstractAdaptor(service), service_(service) {}

    QString PlaybackStatus() const { return StatusName(service_->state().status); }
    // The reading's own rate and volume are the main window's sliders; the
    // player's stay at their neutral values.
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    double Volume() const { return 1.0; }
    void SetVolume(double) {}
    // The leading colons are needed: inside the class, the plain name finds this member, which
    // takes no argument, and not the free function above.
    QVariantMap Metadata() const { return ::Metadata(service_->state()); }
    qlonglong Position() const { return 0; }
    bool CanGoNext() const { return service_->state().canGoNext; }
    bool CanGoPrevious() const { return service_->state().canGoPrevious; }
    bool CanPlay() const { return service_->state().canPlay; }
    bool CanPause() const { return service_->state().canPause; }
    bool No() const { return false; }
    bool Yes() const { return true; }

public slots:
    // These slots pass no caller, so Qt sends the empty reply as soon as the slot returns, before
    // the command is carried out. A player client therefore does not learn of a refusal or of a
    // full queue.
    void Play() { service_->take(DesktopCommand::Play); }
    void Pause() { service_->take(DesktopCommand::Pause); }
    void PlayPause() { service_->take(DesktopCommand::PlayPause); }
    void Stop() { service_->take(DesktopCommand::Stop); }
    void Previous() { service_->take(DesktopCommand::Previous); }
    void Next() { service_->take(DesktopCommand::Next); }
    // Does nothing, in keeping with CanSeek being false and Position staying at 0.
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    MprisService* service_;
};

// The program's own commands, for keyboard shortcuts and launchers. Each
// is answered once it has been carried out, or with kNotAvailableError and
// the reason when it does not apply now.
class ControlAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "io.github.voxanello.Voxanello.Control")
public:
    explicit ControlAdaptor(MprisService* service)
        : QDBusAbstractAdaptor(service), service_(service) {}

public slots:
    // Qt fills in the QDBusMessage parameter itself; on the bus the method takes no arguments.
    // PauseResume shares its command with the player's PlayPause, so the two can merge in the
    // queue and count together as toggles.
    void PauseResume(const QDBusMessage& call) { take(DesktopCommand::PlayPause, call); }
    void Stop(const QDBusMessage& call) { take(DesktopCommand::Stop, call); }
    void Repeat(const QDBusMessage& call) { take(DesktopCommand::Repeat, call); }
    void NextSentence(const QDBusMessage& call) { take(DesktopCommand::Next, call); }
    // Unlike NextSentence, which queues the same command as the player's Next, this has a command
    // apart from the player's Previous, so the two do not merge.
    void PreviousSentence(const QDBusMessage& call) {
        take(DesktopCommand::PreviousSentence, call);
    }
    void ReadSelection(const QDBusMessage& call) { take(DesktopCommand::ReadSelection, call); }
    void ReadClipboard(const QDBusMessage& call) { take(DesktopCommand::ReadClipboard, call); }

private:
    void take(DesktopCommand command, const QDBusMessage& call) {
        // Without this Qt would send an empty success reply when the slot returns, before the
        // outcome is known. From here on the call must be answered by hand, which MprisService
        // does when it has run the command or has no room for it.
        call.setDelayedReply(true);
        service_->take(command, &call);
    }

    MprisService* service_;
};

MprisService::MprisService(QString desktopEntry, QDBusConnection bus, QObject* parent)
    : DesktopControl(parent), desktopEntry_(std::move(desktopEntry)), bus_(std::move(bus)) {
    // The adaptors are children of this object: that is how ExportAdaptors finds them, and how
    // they are deleted. They have to exist before start() registers the object.
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this);
    new ControlAdaptor(this);
    // Each turn of the event loop hands on a few commands, after the
    // window's own events.
    handing_.setInterval(0);
    connect(&handing_, &QTimer::timeout, this, &MprisService::handOn);
}

void MprisService::take(DesktopCommand command, const QDBusMessage* caller) {
    // Only the last entry is compared, so order is kept: Next, Next, Stop, Next waits as three
    // entries with counts 2, 1 and 1. As this test comes before the size check, a command equal to
    // the last one is accepted even when the queue is full.
    if (!waiting_.empty() && waiting_.back().command == command) {
        ++waiting_.back().count;
    } else if (waiting_.size() >= kMostWaiting) {
        // A command without a caller is dropped silently here.
        if (caller) {
            bus_.send(caller->createErrorReply(
                QString::fromLatin1(kBusyError),
                QStringLiteral("Voxanello has too many commands waiting; try again")));
        }
        return;
    } else {
        waiting_.push_back(Waiting{command, 1, {}});
    }
    // In both branches that get this far the last entry is the one for this command. The message
    // is copied, so the caller's pointer need not outlive this call.
    if (caller)
        waiting_.back().callers << *caller;
    if (!handing_.isActive())
        handing_.start();
}

// Takes up to kPerTurn entries from the front, whatever their counts. A full queue of 1024 entries
// thus takes 256 turns, with the window's events handled in between.
void MprisService::handOn() {
    for (int i = 0; i < kPerTurn && !waiting_.empty(); ++i) {
        // The entry leaves the queue before it is delivered, so an equal command arriving during
        // deliver() starts an entry of its own and cannot add a caller to one already being run.
        Waiting run = std::move(waiting_.front());
        waiting_.pop_front();
        // Repeated, a command does what it does once; pause/resume, a
        // toggle, what it does once or twice.
        const long long times = run.command == DesktopCommand::PlayPause ? 2 - run.count % 2 : 1;
        QString why;
        // Pause/resume counts of 1, 2, 3 and 4 give 1, 2, 1 and 2 deliveries. An even count runs
        // twice, not zero times, so its callers still get an answer from deliver(). The first
        // delivery decides that answer.
        for (long long n = 0; n < times; ++n) {
            const QString refused = deliver(run.command);
            if (n == 0)
                why = refused;
        }
        // The callers of a merged entry share one outcome. There may be fewer of them than the
        // count, as player commands add none.
        for (const QDBusMessage& call : run.callers) {
            bus_.send(why.isEmpty()
                          ? call.createReply()
                          : call.createErrorReply(QString::fromLatin1(kNotAvailableError), why));
        }
    }
    // With an interval of 0 the timer would otherwise fire on each turn of the loop and keep the
    // processor busy with nothing to do; take() starts it again.
    if (waiting_.empty())
        handing_.stop();
}

MprisService::~MprisService() {
    if (!serving_)
        return;
    // The reverse of start(): the name goes first, so that clients do not find it with no object
    // behind it.
    bus_.unregisterService(QString::fromLatin1(kServiceName));
    bus_.unregisterObject(QString::fromLatin1(kObjectPath));
}

bool MprisService::start(QString* why) {
    QDBusConnection& bus = bus_;
    if (!bus.isConnected()) {
        *why = QStringLiteral("no session bus");
        return false;
    }
    // The object comes before the name, so a client that sees the name appear can call it at once.
    if (!bus.registerObject(QString::fromLatin1(kObjectPath), this,
                            QDBusConnection::ExportAdaptors)) {
        *why = bus.lastError().message();
        return false;
    }
    if (!bus.registerService(QString::fromLatin1(kServiceName))) {
        *why = bus.lastError().message();
        // Undoes the first step, leaving nothing exported; serving_ stays false, so the destructor
        // has nothing to withdraw.
        bus.unregisterObject(QString::fromLatin1(kObjectPath));
        return false;
    }
    serving_ = true;
    return true;
}

void MprisService::changed(const PlayerState& before) {
    if (!serving_)
        return;
    const PlayerState& now = state();
    QVariantMap properties;
    if (now.status != before.status)
        properties.insert(QStringLiteral("PlaybackStatus"), StatusName(now.status));
    // The title is the only part of the metadata that varies, so comparing it is enough.
    if (now.title != before.title)
        properties.insert(QStringLiteral("Metadata"), Metadata(now));
    if (now.canPlay != before.canPlay)
        properties.insert(QStringLiteral("CanPlay"), now.canPlay);
    if (now.canPause != before.canPause)
        properties.insert(QStringLiteral("CanPause"), now.canPause);
    if (now.canGoNext != before.canGoNext)
        properties.insert(QStringLiteral("CanGoNext"), now.canGoNext);
    if (now.canGoPrevious != before.canGoPrevious)
        properties.insert(QStringLiteral("CanGoPrevious"), now.canGoPrevious);
    // A change in a field not compared above sends no signal.
    if (properties.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QString::fromLatin1(kObjectPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The arguments are in the order the standard signal defines: interface, new values, then
    // names of properties to be read again. The last list is empty because the values themselves
    // are sent.
    signal << QString::fromLatin1(kPlayerInterface) << properties << QStringList();
    bus_.send(signal);
}

RemoteResult SendRemoteCommand(const QString& method, QString* why, int timeoutMs,
                               const std::function<void()>& connected) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        *why = QStringLiteral("there is no session bus");
        return RemoteResult::NoBus;
    }
    // Runs before the call goes out, and not at all when there is no bus.
    if (connected)
        connected();
    const QString service = QString::fromLatin1(MprisService::kServiceName);
    const QDBusMessage call = QDBusMessage::createMethodCall(
        service, QString::fromLatin1(MprisService::kObjectPath),
        QString::fromLatin1(MprisService::kControlInterface), method);
    // A copy that runs answers at once, from its event loop; this one's own
    // loop runs meanwhile, in case the answer is to come through it.
    const QDBusMessage reply = bus.call(call, QDBus::BlockWithGui, timeoutMs);
    // On success `why` is left as it was; on the other paths it is written without a check, so it
    // must not be null.
    if (reply.type() != QDBusMessage::ErrorMessage)
        return RemoteResult::Done;
    if (reply.errorName() == QLatin1String(MprisService::kNotAvailableError)) {
        *why = reply.errorMessage();
        return RemoteResult::Refused;
    }
    // The call had been sent, so the running copy may still carry the command out after the wait
    // has ended.
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout")) {
        *why = QStringLiteral("Voxanello does not answer");
        return RemoteResult::NoAnswer;
    }
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
        reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        *why = QStringLiteral("Voxanello is not running");
        return RemoteResult::NotRunning;
    }
    *why = reply.errorMessage();
    // Other errors end here with their own text, among them kBusyError from a full queue and a
    // method name the interface does not have.
    return RemoteResult::Failed;
}

#include "MprisService.moc"
