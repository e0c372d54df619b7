#include "accessibility/accessible_names.h"

#include "i18n/ui_text.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QToolBar>

namespace {

// The name and description given here last, so that ones set elsewhere are told apart from them and left alone.
constexpr char kGivenName[] = "ruvoGivenAccessibleName";
constexpr char kGivenDescription[] = "ruvoGivenAccessibleDescription";

QString plain(const QString& text) {
    const QString flat = Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
    return flat.simplified();
}

bool isControl(const QWidget* w) {
    if (qobject_cast<const QAbstractButton*>(w))
        return true;
    // The field inside a combo or spin box is part of it, and a combo's open list belongs to the combo.
    const QWidget* parent = w->parentWidget();
    if (parent && (qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent)))
        return false;
    if (w->window()->windowType() == Qt::Popup)
        return false;
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QPlainTextEdit*>(w) ||
           qobject_cast<const QTextEdit*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w));
}

// A button whose text is a symbol ("✕") or empty shows an icon; its tool tip says what it does.
bool showsWords(const QString& text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
}

bool hasBuddyLabel(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    if (!parent)
        return false;
    const auto labels = parent->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    return std::any_of(labels.cbegin(), labels.cend(), [w](const QLabel* label) { return label->buddy() == w; });
}

bool locate(QLayout* layout, const QWidget* w, QLayout** holder, int* index) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == w) {
            *holder = layout;
            *index = i;
            return true;
        }
        if (QLayout* inner = item->layout(); inner && locate(inner, w, holder, index))
            return true;
    }
    return false;
}

// A label that can name `w`: on screen, with text, and not the buddy of another control.
const QLabel* namingLabel(const QWidget* widget, const QWidget* w) {
    auto* label = qobject_cast<const QLabel*>(widget);
    if (!label || label->text().trimmed().isEmpty() || (label->buddy() && label->buddy() != w))
        return nullptr;
    return label;
}

// True when every widget on screen in `layout`, other than `except`, is a label.
bool holdsOnlyLabels(const QLayout* layout, const QWidget* except = nullptr) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            if (widget != except && !widget->isHidden() && !qobject_cast<QLabel*>(widget))
                return false;
        } else if (const QLayout* inner = item->layout(); inner && !holdsOnlyLabels(inner, except)) {
            return false;
        }
    }
    return true;
}

const QLabel* firstLabel(const QLayout* layout, const QWidget* w) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget(); widget && !widget->isHidden())
            return namingLabel(widget, w);
        if (const QLayout* inner = item->layout()) {
            if (const QLabel* label = firstLabel(inner, w))
                return label;
        }
    }
    return nullptr;
}

// The label of the row `w` sits in: the nearest thing before it in its layout when that is a label (or a column of
// labels, as in a title-and-description row). A row that holds nothing but `w` takes the label above it.
QString rowLabel(const QWidget* w) {
    const QWidget* parent = w->parentWidget();
    QLayout* layout = nullptr;
    int index = -1;
    if (!parent || !parent->layout() || !locate(parent->layout(), w, &layout, &index))
        return {};
    while (true) {
        for (int i = index - 1; i >= 0; --i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QWidget* widget = item->widget()) {
                if (widget->isHidden())
                    continue;
                const QLabel* label = namingLabel(widget, w);
                return label ? plain(label->text()) : QString();
            }
            if (const QLayout* inner = item->layout(); inner && inner->count() > 0) {
                const QLabel* label = holdsOnlyLabels(inner) ? firstLabel(inner, w) : nullptr;
                return label ? plain(label->text()) : QString();
            }
        }
        auto* outer = qobject_cast<QLayout*>(layout->parent());
        if (!outer || !holdsOnlyLabels(layout, w))
            return {};
        index = outer->indexOf(layout);
        layout = outer;
    }
}

// What a button in a row acts on: the first label on screen among the row's own widgets whose text is not the
// button's name (the file of a download, the site asking for a permission, the extension a Remove button removes,
// the explanation beside a switch). A button straight in a window or dialog takes none, since the window's title
// says it, nor one in a toolbar, whose labels (the zoom level) say nothing about the buttons.
QString rowDescription(const QWidget* button, const QString& name) {
    const QWidget* row = button->parentWidget();
    if (!row || row->isWindow() || qobject_cast<const QToolBar*>(row))
        return {};
    const auto labels = row->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    for (const QLabel* label : labels) {
        if (label->isHidden() || (label->buddy() && label->buddy() != button))
            continue;
        if (QString text = plain(label->text()); !text.isEmpty() && text != name)
            return text;
    }
    return {};
}

QString placeholder(const QWidget* w) {
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->placeholderText();
    if (auto* edit = qobject_cast<const QPlainTextEdit*>(w))
        return edit->placeholderText();
    if (auto* edit = qobject_cast<const QTextEdit*>(w))
        return edit->placeholderText();
    return {};
}

} // namespace

AccessibleNames::AccessibleNames(QObject* application) : QObject(application) {
    application->installEventFilter(this);
}

QString AccessibleNames::derivedName(const QWidget* widget) {
    // A page of its own that the user scrolls with the keyboard (the settings page) is named by its tab.
    if (qobject_cast<const QScrollArea*>(widget)) {
        const QWidget* stack = widget->parentWidget();
        auto* tabs = stack ? qobject_cast<const QTabWidget*>(stack->parentWidget()) : nullptr;
        const int index = tabs ? tabs->indexOf(widget) : -1;
        return index < 0 ? QString() : plain(tabs->tabText(index).remove(QLatin1Char('&')));
    }
    if (!isControl(widget))
        return {};
    const QString tip = plain(widget->toolTip());
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        if (showsWords(button->text()))
            return {};
        if (!tip.isEmpty())
            return tip;
    }
    if (hasBuddyLabel(widget))
        return {};
    if (QString label = rowLabel(widget); !label.isEmpty())
        return label;
    if (!tip.isEmpty())
        return tip;
    if (QString text = plain(placeholder(widget)); !text.isEmpty())
        return text;
    // The toolkit's own button for the tools that do not fit a narrow window.
    if (widget->objectName() == QLatin1String("qt_toolbar_ext_button"))
        return uiText("a11y.more");
    return {};
}

QString AccessibleNames::derivedDescription(const QWidget* widget) {
    auto* button = qobject_cast<const QAbstractButton*>(widget);
    // A tool tip describes its control by itself.
    if (!button || !plain(button->toolTip()).isEmpty() || button->window()->windowType() == Qt::Popup)
        return {};
    const QString name = button->accessibleName().isEmpty() ? plain(button->text()) : button->accessibleName();
    return rowDescription(button, name);
}

void AccessibleNames::name(QWidget* widget) {
    const QString current = widget->accessibleName();
    const QString given = widget->property(kGivenName).toString();
    if (current.isEmpty() || current == given) {
        const QString derived = derivedName(widget);
        if (derived != current) {
            widget->setAccessibleName(derived);
            widget->setProperty(kGivenName, derived);
        }
    }
    const QString description = widget->accessibleDescription();
    if (!description.isEmpty() && description != widget->property(kGivenDescription).toString())
        return;
    const QString derived = derivedDescription(widget);
    if (derived == description)
        return;
    widget->setAccessibleDescription(derived);
    widget->setProperty(kGivenDescription, derived);
}

bool AccessibleNames::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::Show:
    case QEvent::ToolTipChange:
    case QEvent::LanguageChange:
        if (watched->isWidgetType())
            name(static_cast<QWidget*>(watched));
        break;
    case QEvent::LayoutRequest:
        // A label of a row that changes its text asks its row for a new layout: the row's buttons follow the text.
        if (watched->isWidgetType()) {
            const auto buttons = watched->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly);
            for (QAbstractButton* button : buttons)
                name(button);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
