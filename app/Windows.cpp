// SPDX-License-Identifier: GPL-3.0-or-later
#include "Windows.h"

#include <QApplication>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QLayout>
#include <algorithm>

#include "Guard.h"
#include "Unit2.h"
#include "Unit4.h"
#include "Unit5.h"

namespace {

// The lowest and the rightmost edge of a widget's children.
QPoint ChildrenEnd(const QWidget* parent) {
    QPoint end(0, 0);
    for (const QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() || child->isHidden())
            continue;
        end.setX(std::max(end.x(), child->geometry().right() + 1));
        end.setY(std::max(end.y(), child->geometry().bottom() + 1));
    }
    return end;
}

// Makes a widget `grow` larger, to the right and downwards, and its parents
// with it as far as they must, keeping the room they had around it.
void Grow(QWidget* widget, QSize grow) {
    grow = grow.expandedTo(QSize(0, 0));
    if (grow.width() == 0 && grow.height() == 0)
        return;
    const QSize size = widget->size() + grow;
    if (widget->isWindow()) {
        if (widget->minimumSize() == widget->maximumSize())
            widget->setFixedSize(size);
        else
            widget->resize(size.expandedTo(widget->minimumSize()));
        return;
    }
    QWidget* parent = widget->parentWidget();
    // A widget a layout places asks for the room; the layout gives it.
    if (const QLayout* layout = parent->layout(); layout && layout->indexOf(widget) >= 0) {
        widget->setMinimumSize(widget->minimumSize().expandedTo(size));
        return;
    }
    const QRect old = widget->geometry();
    const QPoint endBefore = ChildrenEnd(parent);
    for (QWidget* sibling : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (sibling == widget || sibling->isWindow())
            continue;
        const QRect r = sibling->geometry();
        QPoint shift;
        if (r.top() > old.bottom() && r.left() <= old.right() && r.right() >= old.left())
            shift.ry() = grow.height();
        if (r.left() > old.right() && r.top() <= old.bottom() && r.bottom() >= old.top())
            shift.rx() = grow.width();
        if (!shift.isNull())
            sibling->move(sibling->pos() + shift);
    }
    if (widget->minimumSize() == widget->maximumSize())
        widget->setFixedSize(size);
    else
        widget->resize(size);
    const QPoint endAfter = ChildrenEnd(parent);
    Grow(parent, QSize(endAfter.x() - endBefore.x(), endAfter.y() - endBefore.y()));
}

// How much larger a label must be to show the whole of its text.
QSize Shortfall(const QLabel& label) {
    if (label.text().isEmpty())
        return {};
    if (label.wordWrap())
        return {0, label.heightForWidth(label.width()) - label.height()};
    const QSize needs = label.sizeHint();
    return {needs.width() - label.width(), needs.height() - label.height()};
}

// Fits the labels of a window again when one of them is given another face.
class Refit final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::FontChange) {
            if (auto* label = qobject_cast<QLabel*>(watched))
                FitLabels(label->window());
        }
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void FitLabels(QWidget* window) {
    static const char* const kWatched = "voxaFitLabels";
    for (QLabel* label : window->findChildren<QLabel*>()) {
        if (!label->property(kWatched).toBool()) {
            label->setProperty(kWatched, true);
            label->installEventFilter(new Refit(label));
        }
        Grow(label, Shortfall(*label));
    }
}

void CreateWindows(TOutside outside, const std::function<void()>& mainWindowMade) {
    // Every window is the program's: its icon on each (the window manager
    // and the task bar show it), not only on those whose layout names it.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/voxanello.svg")));
    Form1 = new TForm1(std::move(outside));
    FitLabels(Form1);
    if (mainWindowMade)
        mainWindowMade();
    MessageBoxes& boxes = Form1->boxes();
    FrmScegli = new TFrmScegli(boxes);
    Form2 = new TForm2(boxes);
    Form5 = new TForm5(boxes, Form1->LoadedSettings().text);
    // On the first start the text window's default place is over the main
    // window's tool bar: the first reading would be shown where its Stop is.
    Form5->KeepClearOnFirstShow([] { return Form1 ? Form1->frameGeometry() : QRect(); });
    Form1->ConnectTextWindow();
    for (QWidget* window : {static_cast<QWidget*>(FrmScegli), static_cast<QWidget*>(Form2),
                            static_cast<QWidget*>(Form5)})
        FitLabels(window);
}

void SaveWindowsSettings() {
    if (!Form1)
        return;
    Guarded(Form1->boxes(), [] {
        TSettings settings = Form1->Settings();
        if (Form5)
            settings.text = Form5->Settings();
        Form1->SaveSettings(settings);
    });
}

void DestroyWindows() {
    SaveWindowsSettings();
    delete Form5;
    Form5 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete FrmScegli;
    FrmScegli = nullptr;
    delete Form1;
    Form1 = nullptr;
}
