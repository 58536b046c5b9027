/*
 * Answers each file question from the preset options. An empty answer means the option was not
 * given, so the question counts as declined and returns false.
 */
#include "cli/CFileCommandPrompt.h"

#include "cli/TerminalText.h"

bool CFileCommandPrompt::AskFolder(const QString&, QString& folder)
{
    folder = answers.folder;
    return !folder.isEmpty();
}

bool CFileCommandPrompt::AskOpenFile(const CFileRequest&, QString& path)
{
    path = answers.openFile;
    return !path.isEmpty();
}

bool CFileCommandPrompt::AskSaveFile(const CFileRequest&, QString& path)
{
    path = answers.saveFile;
    return !path.isEmpty();
}

void CFileCommandPrompt::ShowMessage(const QString&, const QString& text)
{
    messages.append(text);
    TerminalText::Error(text);
}
