#include "shotregistry.h"

namespace ShotRegistry {
namespace {
QList<Shot> &all()
{
    static QList<Shot> registered;
    return registered;
}
} // namespace

bool add(Shot shot)
{
    for (const Shot &existing : std::as_const(all())) {
        if (existing.name == shot.name)
            return false;
    }
    all().append(std::move(shot));
    return true;
}

QList<Shot> shots()
{
    return all();
}

} // namespace ShotRegistry
