// The client menu's entries as a model: one per workstation in the order they came, kept in
// their rows while the list changes around them, their names and icons updated in place.
#include "clientmenumodel.h"

#include <QAbstractItemModelTester>
#include <QBuffer>
#include <QIcon>
#include <QImage>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

ClientRow client(quint64 id, const QString &name, const QByteArray &icon = {})
{
    ClientRow row;
    row.id = id;
    row.name = name;
    row.hostName = name.toLower() + QStringLiteral(".local.");
    row.icon = icon;
    return row;
}

QByteArray png()
{
    QImage picture(32, 32, QImage::Format_ARGB32);
    picture.fill(Qt::darkGray);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return data;
}

QStringList names(const ClientMenuModel &model)
{
    QStringList shown;
    for (int row = 0; row < model.rowCount(); ++row)
        shown << model.index(row).data().toString();
    return shown;
}

TEST(ClientMenuModel, EntriesStayInTheirRowsWhileTheListChanges)
{
    ClientMenuModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.setClients({client(1, "Alpha"), client(2, "Beta")});
    EXPECT_EQ(names(model), (QStringList{"Alpha", "Beta"}));
    EXPECT_EQ(model.index(1).data(ClientMenuModel::IdRole).toULongLong(), 2u);
    EXPECT_EQ(model.index(1).data(ClientMenuModel::HostNameRole).toString(), QStringLiteral("beta.local."));

    // A new client is appended, whatever the list's order; one that left goes; nothing resets.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    const QPersistentModelIndex beta = model.index(1);
    model.setClients({client(3, "Aardvark"), client(2, "Beta")});
    EXPECT_EQ(names(model), (QStringList{"Beta", "Aardvark"}));
    EXPECT_EQ(beta.row(), 0);
    EXPECT_EQ(removed.size(), 1);
    EXPECT_TRUE(resets.isEmpty());
    EXPECT_EQ(model.rowOf(3), 1);
    EXPECT_EQ(model.rowOf(1), -1);
    EXPECT_EQ(model.idAt(1), 3u);
    EXPECT_EQ(model.idAt(5), 0u);

    // Adding one it has only updates it; a row without an id is no client.
    model.addClient(client(2, "Beta"));
    model.addClient(ClientRow());
    EXPECT_EQ(model.rowCount(), 2);
    model.removeClient(2);
    model.removeClient(42);
    EXPECT_EQ(names(model), QStringList{"Aardvark"});
}

TEST(ClientMenuModel, ANameOrAnIconThatChangesUpdatesItsEntryOnly)
{
    ClientMenuModel model;
    model.setClients({client(1, "Alpha"), client(2, "Beta")});
    EXPECT_FALSE(model.index(0).data(Qt::DecorationRole).isValid());   // no icon yet
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.updateClient(client(1, "Alpha"));   // nothing new
    EXPECT_TRUE(changed.isEmpty());

    model.updateClient(client(1, "Alpha", png()));   // the icon arrived
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex(), model.index(0));
    const QIcon icon = model.index(0).data(Qt::DecorationRole).value<QIcon>();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.availableSizes().value(0), QSize(16, 16));

    model.setClients({client(1, "Alpha", png()), client(2, "Beta two")});
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(names(model), (QStringList{"Alpha", "Beta two"}));
    model.updateClient(client(9, "Nobody"));   // no entry: nothing
    EXPECT_EQ(changed.size(), 2);
}

} // namespace
