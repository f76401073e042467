#include "mendwicktools.h"

#include "folding.h"
#include "wirevalue.h"

namespace MendwickTools {

const QList<ApplicationList::Entry> &entries()
{
    static const QList<ApplicationList::Entry> tools = [] {
        QList<ApplicationList::Entry> list;
        // The settings tool's identifier is all lower case.
        const std::pair<const char *, const char *> names[] = {
            {"Stashbroom", "com.vellastone.Stashbroom"}, {"Encodemend", "com.vellastone.Encodemend"},
            {"Framesleuth", "com.vellastone.Framesleuth"}, {"Faultlens", "com.vellastone.Faultlens"},
            {"Tidyhand", "com.vellastone.Tidyhand"},     {"Purgewright", "com.vellastone.Purgewright"},
            {"Reelrescue", "com.vellastone.Reelrescue"}, {"Wayfold", "com.vellastone.Wayfold"},
            {"Extendry", "com.vellastone.Extendry"},     {"Settlewise", "com.vellastone.settlewise"},
            {"Scenemend", "com.vellastone.Scenemend"},   {"Moviemend", "com.vellastone.Moviemend"},
            {"Swiftcure", "com.vellastone.Swiftcure"},   {"Rigwarden", "com.vellastone.Rigwarden"},
            {"Chorewheel", "com.vellastone.Chorewheel"}, {"Nodewright", "com.vellastone.Nodewright"},
        };
        for (const auto &[name, identifier] : names) {
            const QString tool = QString::fromLatin1(name);
            list.append({tool, QString::fromLatin1(identifier), tool + QStringLiteral("_Icon_Small")});
        }
        return list;
    }();
    return tools;
}

namespace {
/// Folds "all on", "all off" and "both" into 1, 0 and -1.
class Vote
{
public:
    void add(bool on) { (on ? m_on : m_off) = true; }
    int state() const { return m_on && m_off ? Folding::kMixed : m_on ? 1 : m_off ? 0 : Folding::kMixed; }

private:
    bool m_on = false;
    bool m_off = false;
};
} // namespace

Boxes boxesFromAnswers(const QVariantMap &answersByHost)
{
    Vote password, autoUpdate, beta;
    for (const QVariant &answer : answersByHost) {
        if (answer.typeId() != QMetaType::QVariantMap)
            continue;
        const QVariantMap settings = answer.toMap();
        const std::optional<qint64> protect = wholeNumberOf(settings.value(QStringLiteral("passwordProtect")));
        password.add(protect && *protect == 1);
        autoUpdate.add(integerOf(settings.value(QStringLiteral("autoUpdateCheck"))) != 0);
        beta.add(integerOf(settings.value(QStringLiteral("betaUpdateCheck"))) != 0);
    }
    return {password.state(), autoUpdate.state(), beta.state()};
}

int clickedState(int previous)
{
    return previous == 1 ? 0 : 1;
}

} // namespace MendwickTools
