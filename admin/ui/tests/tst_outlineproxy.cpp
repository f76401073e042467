// The client outline as the view edits it: which rows drag, where a drop of clients lands, the
// drag payload (outside input when it comes back), group renames and the rows' tool tips.
#include "clientoutlineproxy.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QStandardItemModel>

#include <gtest/gtest.h>

namespace {

// The role under which the source items keep their row kind; item() writes it and the kind hook
// reads it back.
constexpr int KindRole = Qt::UserRole + 1;
using Kind = ClientOutlineProxy::RowKind;

// The heading, a client at the top level, and a group with one member.
class OutlineProxy : public ::testing::Test
{
protected:
    // Builds the source tree first, then the hooks, then the proxy on top. The index helpers below
    // rely on this order of rows: under the heading the client is row 0 and the group row 1. The
    // rename and move hooks only record their arguments and leave the source as it is, so a test
    // sees what the proxy passed on and the tree keeps its shape.
    void SetUp() override
    {
        auto *heading = item(QStringLiteral("SERVICES"), Kind::Heading);
        heading->appendRow(item(QStringLiteral("a.local."), Kind::Client));
        auto *group = item(QStringLiteral("Edit Bay"), Kind::Group);
        group->appendRow(item(QStringLiteral("b.local."), Kind::Client));
        heading->appendRow(group);
        source.appendRow(heading);

        ClientOutlineProxy::Hooks hooks;
        hooks.kind = [](const QModelIndex &index) { return Kind(index.data(KindRole).toInt()); };
        hooks.hostName = [](const QModelIndex &index) { return index.data().toString(); };
        hooks.groupName = [](const QModelIndex &index) { return index.data().toString(); };
        hooks.toolTip = [](const QModelIndex &index) -> QString { return QStringLiteral("tip of ") + index.data().toString(); };
        hooks.renameGroup = [this](const QString &group, const QString &name) {
            renames << group + QStringLiteral("->") + name;
            return name != QStringLiteral("Taken");
        };
        hooks.moveClients = [this](const QStringList &hosts, const QString &group) {
            // An empty group name means the top level, and is recorded as "top" to keep it
            // readable in the expectations.
            moves << hosts.join(u',') + QStringLiteral(" into ") + (group.isEmpty() ? QStringLiteral("top") : group);
        };
        proxy = std::make_unique<ClientOutlineProxy>(std::move(hooks));
        proxy->setSourceModel(&source);
        // Checks the proxy's model rules on every signal and aborts the test run at the first
        // breach, so each test here also covers its consistency.
        tester = std::make_unique<QAbstractItemModelTester>(proxy.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }
    // The text serves as both display text and host or group name, as the hooks read it back. The
    // caller must hand the item to appendRow, which takes ownership.
    static QStandardItem *item(const QString &text, Kind kind)
    {
        auto *entry = new QStandardItem(text);
        entry->setData(int(kind), KindRole);
        return entry;
    }
    // The indexes are looked up again on each call, because a plain QModelIndex must not be kept
    // across changes to the model.
    QModelIndex heading() const { return proxy->index(0, 0); }
    QModelIndex client() const { return proxy->index(0, 0, heading()); }
    QModelIndex group() const { return proxy->index(1, 0, heading()); }
    QModelIndex member() const { return proxy->index(0, 0, group()); }
    // mimeData leaves its result to the caller, so it is wrapped at once; the pointer is null when
    // the rows may not be dragged.
    std::unique_ptr<QMimeData> dragOf(const QModelIndexList &rows) const { return std::unique_ptr<QMimeData>(proxy->mimeData(rows)); }

    // Members are destroyed in reverse order: the tester goes before the proxy it watches, and the
    // proxy before its source.
    QStandardItemModel source;
    std::unique_ptr<ClientOutlineProxy> proxy;
    std::unique_ptr<QAbstractItemModelTester> tester;
    QStringList renames;
    QStringList moves;
};

TEST_F(OutlineProxy, ClientsDragAndAGroupInTheSelectionStartsNoDrag)
{
    EXPECT_TRUE(proxy->flags(client()) & Qt::ItemIsDragEnabled);
    EXPECT_FALSE(proxy->flags(group()) & Qt::ItemIsDragEnabled);
    // One group is enough to refuse the whole drag, even with a client beside it.
    EXPECT_EQ(dragOf({group(), client()}), nullptr);
    const auto drag = dragOf({client(), member(), client()});
    ASSERT_NE(drag, nullptr);
    // The client was passed twice but appears once, and the order of first appearance is kept.
    EXPECT_EQ(ClientOutlineProxy::hostNamesOf(drag.get()), (QStringList{QStringLiteral("a.local."), QStringLiteral("b.local.")}));
}

struct DropCase
{
    const char *name;
    int row;                       // -1: onto the parent row itself
    const char *parent;            // "heading", "group", "client"
    const char *lands;             // the move, or "" for a refused drop
};

// The fixture is already a ::testing::Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class OutlineProxyDrop : public OutlineProxy, public ::testing::WithParamInterface<DropCase> {};

TEST_P(OutlineProxyDrop, DropLandsOnAGroupOrTheHeadingOnly)
{
    const auto &c = GetParam();
    const QString where = QString::fromLatin1(c.parent);
    // Any name other than "heading" or "group" selects the client row.
    const QModelIndex parent = where == QStringLiteral("heading") ? heading() : where == QStringLiteral("group") ? group() : client();
    const auto drag = dragOf({member()});
    const bool accepted = proxy->canDropMimeData(drag.get(), Qt::MoveAction, c.row, 0, parent);
    EXPECT_EQ(accepted, *c.lands != '\0');
    // The view never removes the dragged rows itself: the core moves them.
    EXPECT_FALSE(proxy->dropMimeData(drag.get(), Qt::MoveAction, c.row, 0, parent));
    // The return value of the drop is false for accepted and refused drops alike, so only the
    // recorded move tells them apart.
    EXPECT_EQ(moves, *c.lands ? QStringList{QString::fromLatin1(c.lands)} : QStringList());
}

// The row number matters under the heading but not under a group: -1 and 0 both land in the group,
// while row 1 between the top-level rows is refused.
INSTANTIATE_TEST_SUITE_P(Places, OutlineProxyDrop,
                         ::testing::Values(DropCase{"ontoGroup", -1, "group", "b.local. into Edit Bay"},
                                           DropCase{"betweenTheGroupsRows", 0, "group", "b.local. into Edit Bay"},
                                           DropCase{"ontoTheHeading", -1, "heading", "b.local. into top"},
                                           DropCase{"betweenTopLevelRows", 1, "heading", ""},
                                           DropCase{"ontoAClient", -1, "client", ""}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(OutlineProxy, APayloadThatIsNotAListOfHostNamesMovesNothing)
{
    // Plain text, a binary property list header followed by junk, and no bytes at all: each must
    // decode to an empty list, not to a partial one.
    for (const QByteArray &bytes : {QByteArray("not a property list"), QByteArray("bplist00garbage"), QByteArray()}) {
        QMimeData data;
        data.setData(ClientOutlineProxy::kServicePasteboardType, bytes);
        EXPECT_TRUE(ClientOutlineProxy::hostNamesOf(&data).isEmpty());
        EXPECT_FALSE(proxy->dropMimeData(&data, Qt::MoveAction, -1, 0, group()));
    }
    // The text is a valid host name, but it does not come under the service type, so the drop is
    // refused before any decoding.
    QMimeData other;
    other.setText(QStringLiteral("a.local."));
    EXPECT_FALSE(proxy->canDropMimeData(&other, Qt::MoveAction, -1, 0, group()));
    EXPECT_TRUE(moves.isEmpty());
}

// What the console does with a new name is the window's test; here: what reaches it.
TEST_F(OutlineProxy, OnlyGroupsTakeANameAndClientsHaveToolTips)
{
    EXPECT_TRUE(proxy->flags(group()) & Qt::ItemIsEditable);
    EXPECT_FALSE(proxy->flags(client()) & Qt::ItemIsEditable);
    proxy->setData(group(), QStringLiteral("Grading"), Qt::EditRole);
    // An empty name, a client row and a value that is not a string are each turned down before the
    // hook; the single entry in renames below proves it.
    EXPECT_FALSE(proxy->setData(group(), QString(), Qt::EditRole));
    EXPECT_FALSE(proxy->setData(client(), QStringLiteral("x"), Qt::EditRole));
    EXPECT_FALSE(proxy->setData(group(), 7, Qt::EditRole));
    EXPECT_EQ(renames, QStringList{QStringLiteral("Edit Bay->Grading")});
    EXPECT_EQ(proxy->data(member(), Qt::ToolTipRole).toString(), QStringLiteral("tip of b.local."));
    // The hook would return a tip for this row too, so the proxy itself must hold it back for
    // groups.
    EXPECT_FALSE(proxy->data(group(), Qt::ToolTipRole).isValid());
}

} // namespace
