/*
 * Turns the settings dictionaries of several workstations into one state per check box.
 * boxesFromAnswers() lets each dictionary cast one vote per setting, and Vote reduces the votes to
 * on, off or mixed.
 */
#include "mendwicktools.h"

#include "applications.h"
#include "folding.h"
#include "wirevalue.h"

namespace MendwickTools {

const QList<ApplicationList::Entry> &entries()
{
    static const QList<ApplicationList::Entry> tools = ApplicationList::entriesOf(Applications::makersTools());
    return tools;
}

namespace {
/// Folds "all on", "all off" and "both" into 1, 0 and -1.
class Vote
{
public:
    void add(bool on) { (on ? m_on : m_off) = true; }
    // No votes at all also gives mixed, which covers an empty map and one without a single
    // dictionary.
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
        // A missing value gives no number and votes off. So do -1 and 2, as only an exact 1 counts
        // as protected.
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
