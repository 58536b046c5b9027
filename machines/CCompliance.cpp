/*
 * Turns a compliance result into text: Text gives the cell text, joining every difference with ";
 * ", while StateText names only the state.
 */
#include "machines/CCompliance.h"

QString CCompliance::Text() const
{
    switch (state) {
    case State::Ok:
        return QStringLiteral("ok");
    case State::Differs:
        return differences.join(QStringLiteral("; "));
    case State::Unknown:
        return QStringLiteral("not seen yet");
    case State::NoRule:
        // NoRule, and any value outside the four states, falls through to "no rule".
        break;
    }
    return QStringLiteral("no rule");
}

QString CCompliance::StateText() const
{
    switch (state) {
    case State::Ok:
        return QStringLiteral("ok");
    case State::Differs:
        return QStringLiteral("differs");
    case State::Unknown:
        return QStringLiteral("unknown");
    case State::NoRule:
        break;
    }
    return QStringLiteral("no rule");
}
