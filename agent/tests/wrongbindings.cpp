// An agent member that does not take what the protocol says travels does not compile, nor does
// a table entry whose parts disagree. Built once per SHAPE_CASE by the tests
// agent_operation_shapes_N: case 0 holds right bindings and compiles, each other case one wrong
// one that must not (CMakeLists.txt names the diagnostic each must give).
#include "agentselector.h"
#include "operationbinding.h"

namespace {
struct Area
{
    void credentialsAlone(const QVariant &) {}
    void credentialsAndSettings(const QVariant &, const QVariant &) {}
    QVariantMap answers() { return {}; }
    void text(const QString &) {}
    void object(const RemoteProxyPtr &) {}
};
} // namespace

void bindings()
{
    const auto area = std::make_shared<Area>();
#if SHAPE_CASE == 0
    OperationBinding::bound<AgentSelector::consolidateCrashLogs>(area, &Area::credentialsAlone);
    OperationBinding::bound<AgentSelector::rigwardenTrashCachesSettings>(area, &Area::credentialsAndSettings);
    OperationBinding::bound<AgentSelector::wayfoldPaths>(area, &Area::answers);
    OperationBinding::bound<AgentSelector::launchApp>(area, &Area::text);
    OperationBinding::bound<AgentSelector::setErrorCallback>(area, &Area::object);
#elif SHAPE_CASE == 1
    // A member that takes credentials and settings for the operation that carries credentials alone.
    OperationBinding::bound<AgentSelector::consolidateCrashLogs>(area, &Area::credentialsAndSettings);
#elif SHAPE_CASE == 2
    // A member that answers for an operation that has no reply.
    OperationBinding::bound<AgentSelector::relaunch>(area, &Area::answers);
#elif SHAPE_CASE == 3
    // A text where a console object travels.
    OperationBinding::bound<AgentSelector::setErrorCallback>(area, &Area::text);
#elif SHAPE_CASE == 4
    // A table entry whose selector has two labels but that carries one argument.
    static constexpr AgentSelector::Values<1> wrong{"wrong:entry:", AgentSelector::table::TwoWay, AgentSelector::table::CT,
                                                    AgentSelector::table::Declared, {AgentSelector::table::Text},
                                                    AgentSelector::table::Nothing};
    (void)wrong;
#elif SHAPE_CASE == 5
    // A one-way operation that would answer.
    static constexpr AgentSelector::Values<0> wrong{"wrong", AgentSelector::table::OneWay, AgentSelector::table::None,
                                                    AgentSelector::table::Declared, {}, AgentSelector::table::Map};
    (void)wrong;
#elif SHAPE_CASE == 6
    // Credentials where plain values travel.
    static constexpr AgentSelector::Values<1> wrong{"wrong:", AgentSelector::table::TwoWay, AgentSelector::table::CT,
                                                    AgentSelector::table::Declared, {AgentSelector::table::Auth},
                                                    AgentSelector::table::Nothing};
    (void)wrong;
#endif
}
