#pragma once

#include "ui/CGBCGPEditKeys.h"

#include <QColor>
#include <QWidget>

class QLineEdit;
class QPlainTextEdit;

// The program's edit control. One class serves both the multi-line log window and the single-line fields of
// the dialogs: it hosts a QPlainTextEdit (multi-line) or a QLineEdit (single-line) and puts its own key table
// in front of it (Ctrl+A/C/V/X/Z and Delete, see CGBCGPEditKeys), so that both behave alike.
//
// When read-only the background is light grey (240, 240, 240), otherwise the palette's base colour.
//
// Multi-line text is held as lines; Text() returns them joined with CR LF, and TextLength() and the text
// limit count a line break as two characters, as the control always has. Text given to SetText or ReplaceSel
// may break lines with CR LF, CR or LF alone.
class CGBCGPEdit : public QWidget
{
    Q_OBJECT

public:
    enum class Mode
    {
        SingleLine,
        MultiLine,
    };

    static constexpr QRgb ReadOnlyBackground = 0xfff0f0f0; // red, green and blue 240

    explicit CGBCGPEdit(Mode mode = Mode::SingleLine, QWidget* parent = nullptr);
    ~CGBCGPEdit() override;

    Mode GetMode() const { return mode; }
    QLineEdit* LineEdit() const { return lineEdit; }      // the editor when single-line, otherwise null
    QPlainTextEdit* TextEdit() const { return textEdit; } // the editor when multi-line, otherwise null
    QWidget* Editor() const;

    QString Text() const;
    void SetText(const QString& text); // not subject to the text limit
    int TextLength() const;

    bool IsReadOnly() const { return readOnly; }
    void SetReadOnly(bool on);
    QColor BackgroundColour() const;

    // Most characters that typing, pasting and ReplaceSel may bring the text to; 0 means no limit.
    int LimitText() const { return limit; }
    void SetLimitText(int maxChars);

    bool HasSelection() const;
    QString SelectedText() const; // multi-line: line breaks as CR LF
    void SetCaretToEnd();         // an empty selection at the end of the text
    void ScrollCaret();
    // Replaces the selection (or inserts at the caret) with as much of the text as the limit allows.
    void ReplaceSel(const QString& text);

    // The actions of the key table, also callable as commands. Paste, Cut, Undo and DeleteSelectionOrNext
    // change nothing on a read-only control.
    void SelectAllText();
    void Copy();
    void Paste();
    void Cut();
    void Undo();
    void DeleteSelectionOrNext();
    void Perform(CGBCGPEditKeys::Action action);

signals:
    void textChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int SelectedLength() const;
    bool TypingExceedsLimit(const QKeyEvent& key) const;
    void ApplyBackground();

    Mode mode;
    QLineEdit* lineEdit = nullptr;
    QPlainTextEdit* textEdit = nullptr;
    bool readOnly = false;
    int limit = 0;
};
