/*
 * Lays out a heading row once, in the constructor: title over subtitle in one column, the optional
 * button beside it.
 */
#include "widgets/page_title.h"

#include "widgets/text.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace ui {

PageTitle::PageTitle(const QString& title, const QString& subtitle, QWidget* button,
                     QWidget* parent, const PageTitleStyle& s)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(s.margins);
    auto* col = new QVBoxLayout;
    col->setSpacing(s.spacing);
    auto* t = new Text(title, s.title);
    t->setObjectName(u"pageTitle"_s);
    t->setElided(true);
    col->addWidget(t);
    col->addWidget(new Text(subtitle, s.subtitle, Role::Muted));
    row->addLayout(col, 1);
    // The column's stretch of 1 takes the spare width, while the button keeps its own.
    if (button) row->addWidget(button, 0, Qt::AlignBottom);
}

} // namespace ui
