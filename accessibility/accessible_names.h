#pragma once

// Screen readers announce a control by its accessible name. The toolkit gives a button its text and a field the
// text of a label that names it as buddy, but an icon-only button, a field under a heading or a field that only
// has a placeholder stay nameless: the reader says "button" or "text" and nothing else.

#include <QObject>

class QWidget;

/// Installed once on the application: gives every control without an accessible name of its own the name a
/// sighted user reads off the screen, when the control is polished or shown, when its tool tip changes and after a
/// language change. In order: the tool tip of an icon-only button (one whose text holds no letter or digit), the
/// tool tip of any other control, the label of its row (the label just before it in its layout, also above a row
/// that holds nothing else), and the placeholder of a text field; a scrolled page in a tab takes the tab's text.
/// A name set explicitly is never replaced; one given here follows its source.
class AccessibleNames : public QObject {
public:
    explicit AccessibleNames(QObject* application);

    /// The name this class gives `widget` from what is on screen now; empty when the toolkit's own name serves
    /// (a button's text, a buddy label) or nothing names it.
    static QString derivedName(const QWidget* widget);
    /// The description this class gives `widget`: for a button without a tool tip in a row of its own (not straight
    /// in a window, dialog or toolbar), the first label of that row whose text is not the button's name, so that a
    /// reader hears what "Open", "Allow" or "Remove" act on. Empty otherwise. It follows that label's text.
    static QString derivedDescription(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void name(QWidget* widget);
};
