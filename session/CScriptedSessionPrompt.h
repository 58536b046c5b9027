#pragma once

#include "session/CSessionPrompt.h"

#include <QList>
#include <QStringList>
#include <optional>

// A session prompt with prepared answers, for tests and headless runs. It records what it was asked;
// an answer not prepared is a cancel.
class CScriptedSessionPrompt : public CSessionPrompt
{
public:
    bool AskRemoteSystem(const CRemoteSystemRequest& request, CRemoteSystemAnswer& answer) override;
    bool AskPassword(const QString& target, QString& password) override;
    bool AskConfigure(CConfigureSettings& settings) override;

    // A missing value (std::nullopt) is a cancel.
    void QueueRemoteSystem(std::optional<CRemoteSystemAnswer> answer) { remoteAnswers.append(answer); }
    void QueuePassword(std::optional<QString> password) { passwords.append(password); }
    // The values the operator "types": the dialog's fields after OK.
    void QueueConfigure(std::optional<CConfigureSettings> settings) { configureAnswers.append(settings); }

    QList<CRemoteSystemRequest> remoteRequests; // every Remote System request, in order
    QStringList passwordTargets;                // the target of every password question
    QList<CConfigureSettings> configureShown;   // what every Configure dialog was filled with

private:
    QList<std::optional<CRemoteSystemAnswer>> remoteAnswers;
    QList<std::optional<QString>> passwords;
    QList<std::optional<CConfigureSettings>> configureAnswers;
};
