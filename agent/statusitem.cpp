/*
 * Offers a menu bar item to a tray host over the session bus. StatusItem holds the entries, the
 * tool tip and the image key; two exported child objects, one for the item and one for its menu,
 * read them from it when a host asks, so there is no second copy to keep in step. Setters change
 * the state first and then emit the signal that makes a host read again. Clicks travel the other
 * way, from Event() through a posted call to trigger(). Without a bus or a host the item keeps its
 * state and is merely not shown.
 */
#include "statusitem.h"

#include "mainthreadchannel.h"
#include "vslog.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

#include <atomic>

#include <unistd.h>

namespace {

// Shared by all items of the process, so a rebuilt item does not log the missing host again.
std::atomic<bool> g_toldNoTray{false};
std::atomic<int> g_itemNumber{0};

const QString kWatcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString kItemPath = QStringLiteral("/StatusNotifierItem");
const QString kMenuPath = QStringLiteral("/MenuBar");

void toldNoTrayOnce()
{
    // exchange() returns the old value, so just one caller sees false, even when several threads
    // arrive at once.
    if (!g_toldNoTray.exchange(true))
        VSLog::appendLog(QStringLiteral("No menu bar host is running: the menu bar item is not shown."));
}

} // namespace

/// The tool tip as a tray host reads it: icon name, pictures, title, text.
struct TrayToolTip
{
    QString iconName;
    QList<TrayPixmap> pictures;
    QString title;
    QString text;
};

/// One entry of the exported menu and its children: (id, properties, [child]).
struct TrayMenuLayout
{
    int id = 0;
    QVariantMap properties;
    QList<TrayMenuLayout> children;
};

/// One entry's properties, as a group of them is read: (id, properties).
struct TrayMenuProperties
{
    int id = 0;
    QVariantMap properties;
};

// Lets these types travel in a QVariant, which the exported properties and the nested menu entries
// depend on.
Q_DECLARE_METATYPE(TrayPixmap)
Q_DECLARE_METATYPE(TrayToolTip)
Q_DECLARE_METATYPE(TrayMenuLayout)
Q_DECLARE_METATYPE(TrayMenuProperties)

QDBusArgument &operator<<(QDBusArgument &argument, const TrayPixmap &pixmap)
{
    // D-Bus structures carry no field names, only an order: a change here must be made in the
    // reader below too. The same holds for each pair of operators that follows.
    argument.beginStructure();
    argument << pixmap.width << pixmap.height << pixmap.argb;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TrayPixmap &pixmap)
{
    argument.beginStructure();
    argument >> pixmap.width >> pixmap.height >> pixmap.argb;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const TrayToolTip &tip)
{
    argument.beginStructure();
    argument << tip.iconName << tip.pictures << tip.title << tip.text;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TrayToolTip &tip)
{
    argument.beginStructure();
    argument >> tip.iconName >> tip.pictures >> tip.title >> tip.text;
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const TrayMenuLayout &layout)
{
    argument.beginStructure();
    argument << layout.id << layout.properties;
    // A D-Bus signature cannot contain itself, so each child is wrapped in a variant that holds a
    // layout of its own. The element type is named explicitly, which gives an array without
    // children its signature as well.
    argument.beginArray(qMetaTypeId<QDBusVariant>());
    for (const TrayMenuLayout &child : layout.children)
        argument << QDBusVariant(QVariant::fromValue(child));
    argument.endArray();
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TrayMenuLayout &layout)
{
    // The item only sends its menu; a reader of it is there for the type's registration.
    argument.beginStructure();
    argument >> layout.id >> layout.properties;
    argument.beginArray();
    // Each child is read and dropped, which moves the reader to the end of the array before it is
    // closed.
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
    }
    argument.endArray();
    argument.endStructure();
    return argument;
}

QDBusArgument &operator<<(QDBusArgument &argument, const TrayMenuProperties &item)
{
    argument.beginStructure();
    argument << item.id << item.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, TrayMenuProperties &item)
{
    argument.beginStructure();
    argument >> item.id >> item.properties;
    argument.endStructure();
    return argument;
}

namespace {

void registerBusTypes()
{
    // Runs once per process. It has to come before the objects are exported, because QtDBus can
    // offer only members whose types it knows; the lists are registered beside their elements for
    // the same reason.
    static const bool registered = [] {
        qDBusRegisterMetaType<TrayPixmap>();
        qDBusRegisterMetaType<QList<TrayPixmap>>();
        qDBusRegisterMetaType<TrayToolTip>();
        qDBusRegisterMetaType<TrayMenuLayout>();
        qDBusRegisterMetaType<TrayMenuProperties>();
        qDBusRegisterMetaType<QList<TrayMenuProperties>>();
        return true;
    }();
    (void)registered;
}

/// Entry `index`'s properties as the menu protocol names them (ids are index + 1; 0 is the root).
QVariantMap entryProperties(const StatusItem::Entry &entry)
{
    // An empty title makes a separator, whatever action the entry has.
    if (entry.title.isEmpty())
        return {{QStringLiteral("type"), QStringLiteral("separator")}};
    // An entry without an action is shown but disabled, since an empty std::function converts to
    // false.
    return {{QStringLiteral("label"), entry.title}, {QStringLiteral("enabled"), bool(entry.action)}};
}

} // namespace

/// The item as a tray host sees it (org.kde.StatusNotifierItem).
class TrayItemObject final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconName READ empty)
    Q_PROPERTY(QList<TrayPixmap> IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ empty)
    Q_PROPERTY(QList<TrayPixmap> OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ empty)
    Q_PROPERTY(QList<TrayPixmap> AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ empty)
    Q_PROPERTY(TrayToolTip ToolTip READ toolTip)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
public:
    // Being a child of the item, this object is deleted with it and needs no ownership of m_item.
    explicit TrayItemObject(StatusItem *item) : QObject(item), m_item(item) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QCoreApplication::applicationName(); }
    // The tool tip doubles as the title, so a change of it has to announce both.
    QString title() const { return m_item->toolTip(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString empty() const { return QString(); }
    QList<TrayPixmap> iconPixmap() const
    {
        // No picture is sent as an empty list, not as a list with one null picture in it.
        const TrayPixmap picture = m_item->picture();
        return picture.isNull() ? QList<TrayPixmap>() : QList<TrayPixmap>{picture};
    }
    QList<TrayPixmap> noPixmaps() const { return {}; }
    TrayToolTip toolTip() const { return {QString(), {}, m_item->toolTip(), QString()}; }
    bool itemIsMenu() const { return true; }
    QDBusObjectPath menu() const { return QDBusObjectPath(kMenuPath); }

public Q_SLOTS:
    // The host opens the menu itself (ItemIsMenu); clicks on the item have nothing else to do.
    void ContextMenu(int, int) {}
    void Activate(int, int) {}
    void SecondaryActivate(int, int) {}
    void Scroll(int, const QString &) {}

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString &status);

private:
    StatusItem *const m_item;
};

/// The item's menu as a tray host reads and uses it (com.canonical.dbusmenu).
class TrayMenuObject final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "com.canonical.dbusmenu")
    Q_PROPERTY(uint Version READ version)
    Q_PROPERTY(QString TextDirection READ textDirection)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(QStringList IconThemePath READ iconThemePath)
public:
    explicit TrayMenuObject(StatusItem *item) : QObject(item), m_item(item) {}

    uint version() const { return 3; }
    QString textDirection() const { return QStringLiteral("ltr"); }
    QString status() const { return QStringLiteral("normal"); }
    QStringList iconThemePath() const { return {}; }

public Q_SLOTS:
    // QtDBus sends the return value first and the reference parameter after it, so the host
    // receives the revision and then the layout.
    uint GetLayout(int parentId, int recursionDepth, const QStringList &, TrayMenuLayout &layout)
    {
        // An id that belongs to no entry is answered with this bare node rather than with an
        // error.
        layout = TrayMenuLayout{parentId, {}, {}};
        if (parentId == 0) {
            layout.properties.insert(QStringLiteral("children-display"), QStringLiteral("submenu"));
            // Depth 0 asks for the root alone. The menu has a single level, so any other depth, -1
            // for no limit included, gives the same children.
            if (recursionDepth != 0) {
                const QList<StatusItem::Entry> &entries = m_item->entries();
                for (int i = 0; i < entries.size(); ++i)
                    layout.children << TrayMenuLayout{i + 1, entryProperties(entries[i]), {}};
            }
        } else if (const auto *entry = entryOf(parentId)) {
            layout.properties = entryProperties(*entry);
        }
        return m_item->menuRevision();
    }
    // The requested names are not looked at: each known entry answers with its full set of
    // properties. Ids without an entry, the root's 0 among them, are left out.
    QList<TrayMenuProperties> GetGroupProperties(const QList<int> &ids, const QStringList &)
    {
        QList<TrayMenuProperties> answer;
        for (const int id : ids) {
            if (const auto *entry = entryOf(id))
                answer << TrayMenuProperties{id, entryProperties(*entry)};
        }
        return answer;
    }
    QDBusVariant GetProperty(int id, const QString &name)
    {
        const auto *entry = entryOf(id);
        return QDBusVariant(entry ? entryProperties(*entry).value(name) : QVariant());
    }
    void Event(int id, const QString &eventId, const QDBusVariant &, uint)
    {
        // Hosts report other events too, such as hovering; a click on a known entry is what leads
        // to an action.
        if (eventId != QLatin1String("clicked") || !entryOf(id))
            return;
        // After the host's call has its answer: an action may rebuild the item and this object.
        postTo(m_item, [item = m_item, id] { item->trigger(id - 1); });
    }
    // Tells the host that it need not fetch the layout again before it opens the menu; changes are
    // announced by LayoutUpdated.
    bool AboutToShow(int) { return false; }

Q_SIGNALS:
    void LayoutUpdated(uint revision, int parent);
    void ItemsPropertiesUpdated(const QList<TrayMenuProperties> &updated, const QList<TrayMenuProperties> &removed);

private:
    const StatusItem::Entry *entryOf(int id) const
    {
        const QList<StatusItem::Entry> &entries = m_item->entries();
        // With four entries, ids 1 to 4 are found, while 0 and 5 give null. The pointer leads into
        // the item's own list, so use it at once and do not keep it.
        return id >= 1 && id <= entries.size() ? &entries[id - 1] : nullptr;
    }

    StatusItem *const m_item;
};

// Each early return leaves m_serviceName empty, which tells the destructor that there is nothing
// to take off the bus.
StatusItem::StatusItem(QList<Entry> menu, Pictures pictures, QObject *parent)
    : QObject(parent), m_menu(std::move(menu)), m_pictures(std::move(pictures))
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        toldNoTrayOnce();
        return;
    }
    registerBusTypes();
    m_itemObject = new TrayItemObject(this);
    m_menuObject = new TrayMenuObject(this);
    const auto exported = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals
                          | QDBusConnection::ExportAllProperties;
    // The process id tells processes apart and the counter tells items of one process apart: the
    // first item of process 4711 ends in -4711-1.
    const QString name = QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(::getpid()).arg(++g_itemNumber);
    // The service name is claimed last, so whoever finds the name on the bus finds both objects
    // behind it.
    if (!bus.registerObject(kItemPath, m_itemObject, exported) || !bus.registerObject(kMenuPath, m_menuObject, exported)
        || !bus.registerService(name)) {
        VSLog::appendLog(QStringLiteral("Unable to offer the menu bar item on the session bus: %@"), bus.lastError().message());
        bus.unregisterObject(kItemPath);
        bus.unregisterObject(kMenuPath);
        return;
    }
    m_serviceName = name;
    // A host that starts later, or again, takes the item then.
    m_watcher = new QDBusServiceWatcher(kWatcherService, bus,
                                        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration, this);
    // A restarted watcher knows nothing of earlier items, so each registration gets a new offer
    // under the same service name.
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { offerToWatcher(); });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { m_inTray = false; });
    // A watcher that was running before sends no registration signal, so the first offer is made
    // here.
    offerToWatcher();
}

StatusItem::~StatusItem()
{
    if (m_serviceName.isEmpty())
        return;
    // The exported children are deleted later, by QObject's destructor, when this item's members
    // are already gone. Taking the paths off the bus first keeps a host's call from reaching them
    // in between.
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterObject(kItemPath);
    bus.unregisterObject(kMenuPath);
    bus.unregisterService(m_serviceName);
}

void StatusItem::offerToWatcher()
{
    QDBusMessage call = QDBusMessage::createMethodCall(kWatcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                       kWatcherService, QStringLiteral("RegisterStatusNotifierItem"));
    call << m_serviceName;
    // The call is asynchronous, so construction does not wait for a host. With this item as parent
    // and context, the answer is dropped if the item goes first.
    auto *pending = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *answer) {
        answer->deleteLater();
        // Usually this means that no watcher is on the bus. It is not final: the service watcher
        // offers the item again when one appears.
        if (answer->isError()) {
            toldNoTrayOnce();
            return;
        }
        m_inTray = true;
        VSLog::appendLog(QStringLiteral("The menu bar item is shown."));
    });
}

// Separators are included as empty texts, so a position in this list is also the index for
// setTitle() and trigger().
QStringList StatusItem::titles() const
{
    QStringList titles;
    for (const Entry &entry : m_menu)
        titles << entry.title;
    return titles;
}

void StatusItem::setTitle(int index, const QString &title)
{
    // An unchanged title stops here too, so it neither raises the revision nor makes the host read
    // the menu again.
    if (index < 0 || index >= m_menu.size() || m_menu[index].title == title)
        return;
    m_menu[index].title = title;
    // Raised before the signal goes out, so a host that answers with GetLayout() receives the
    // revision it was told of. Parent 0 declares the whole menu changed.
    ++m_revision;
    if (m_menuObject)
        Q_EMIT static_cast<TrayMenuObject *>(m_menuObject)->LayoutUpdated(m_revision, 0);
}

void StatusItem::setImage(const QString &key)
{
    // The same key sends no signal, so a picture that changes under an unchanged key is not
    // announced.
    if (m_imageKey == key)
        return;
    m_imageKey = key;
    if (m_itemObject)
        Q_EMIT static_cast<TrayItemObject *>(m_itemObject)->NewIcon();
}

// Nothing is cached here: m_pictures runs for each request with the key set last. Without a key or
// a function the result is a default TrayPixmap.
TrayPixmap StatusItem::picture() const
{
    // Asked for only by a host that shows the item.
    return m_imageKey.isEmpty() || !m_pictures ? TrayPixmap() : m_pictures(m_imageKey);
}

void StatusItem::setToolTip(const QString &toolTip)
{
    // Callers may set the same text repeatedly without causing traffic on the bus.
    if (m_toolTip == toolTip)
        return;
    m_toolTip = toolTip;
    if (m_itemObject) {
        Q_EMIT static_cast<TrayItemObject *>(m_itemObject)->NewTitle();
        Q_EMIT static_cast<TrayItemObject *>(m_itemObject)->NewToolTip();
    }
}

void StatusItem::trigger(int index)
{
    // The index may stem from a bus message handled earlier, so it is checked again here;
    // separators and disabled entries without an action end here as well.
    if (index < 0 || index >= m_menu.size() || !m_menu[index].action)
        return;
    const std::function<void()> action = m_menu[index].action;   // the action may retitle the menu
    // Nothing after this call may touch the item, since the action may have replaced it.
    action();
}

#include "statusitem.moc"
