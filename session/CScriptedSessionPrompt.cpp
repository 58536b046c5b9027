/*
 * Answers each prompt from a queue of its own kind, which the Queue methods fill, and first
 * records what was asked in a public list. An empty queue or a queued nullopt is a cancel: the
 * method returns false and leaves the out-parameter unchanged. ShowMessage only records the
 * message and its caption.
 */
#include "session/CScriptedSessionPrompt.h"

bool CScriptedSessionPrompt::AskRemoteSystem(const CRemoteSystemRequest& request, CRemoteSystemAnswer& answer)
{
    // The request is recorded before the answer is taken, so cancelled requests are recorded too.
    remoteRequests.append(request);
    const std::optional<CRemoteSystemAnswer> next =
        remoteAnswers.isEmpty() ? std::nullopt : remoteAnswers.takeFirst();
    if (next)
        answer = *next;
    return next.has_value();
}

bool CScriptedSessionPrompt::AskPassword(const QString& target, QString& password)
{
    passwordTargets.append(target);
    const std::optional<QString> next = passwords.isEmpty() ? std::nullopt : passwords.takeFirst();
    if (next)
        password = *next;
    return next.has_value();
}

bool CScriptedSessionPrompt::AskConfigure(CConfigureSettings& settings)
{
    // This records the settings as they came in, before a queued answer overwrites them.
    configureShown.append(settings);
    const std::optional<CConfigureSettings> next =
        configureAnswers.isEmpty() ? std::nullopt : configureAnswers.takeFirst();
    if (next)
        settings = *next;
    return next.has_value();
}

namespace {

// The folder, open-file and save-file queues share this helper; each passes its own queue.
bool Take(QList<std::optional<QString>>& queue, QString& value)
{
    const std::optional<QString> next = queue.isEmpty() ? std::nullopt : queue.takeFirst();
    if (next)
        value = *next;
    return next.has_value();
}

} // namespace

bool CScriptedSessionPrompt::AskFolder(const QString& caption, QString& folder)
{
    folderCaptions.append(caption);
    return Take(folders, folder);
}

bool CScriptedSessionPrompt::AskOpenFile(const CFileRequest& request, QString& path)
{
    openRequests.append(request);
    return Take(openFiles, path);
}

bool CScriptedSessionPrompt::AskSaveFile(const CFileRequest& request, QString& path)
{
    saveRequests.append(request);
    return Take(saveFiles, path);
}
