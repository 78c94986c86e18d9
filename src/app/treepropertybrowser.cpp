#include "app/treepropertybrowser.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>

TreePropertyBrowser::TreePropertyBrowser(QWidget *parent)
    : QtTreePropertyBrowser(parent)
    , m_treeWidget(findChild<QTreeWidget *>())
{}

QSize TreePropertyBrowser::sizeHint() const
{
    if (!m_treeWidget)
        return QtTreePropertyBrowser::sizeHint();
    const int frame = 2 * m_treeWidget->frameWidth();
    const QHeaderView *header = m_treeWidget->header();
    const int headerHeight = header->isHidden() ? 0 : header->sizeHint().height();
    // note: every row holds one line of text and a line edit, so the first row's height serves
    // for all.
    const int rows = m_treeWidget->topLevelItemCount();
    const int rowHeight = rows > 0 ? qMax(0, m_treeWidget->sizeHintForRow(0)) : 0;
    // note: room for a horizontal scroll bar too. A tree that was once smaller than this keeps
    // both bars when each is needed only because of the other; with that room the rows fit
    // beside a horizontal bar, so the vertical one goes, and the horizontal one after it.
    const int scrollBar = m_treeWidget->horizontalScrollBar()->sizeHint().height();
    // note: not the header's length: once shown the value column fills the tree, and a hint of the
    // width the tree has would hold the panel at any width it was ever given (its size policy
    // makes the hint its minimum).
    int width = 0;
    for (int column = 0; column + 1 < header->count(); ++column)
        width += header->sectionSize(column);
    width += valueColumnRoom();
    return QSize(width + frame, headerHeight + rows * rowHeight + scrollBar + frame);
}

void TreePropertyBrowser::setValueColumnRoom(int width)
{
    m_valueColumnRoom = width;
    updateGeometry();
}

int TreePropertyBrowser::valueColumnRoom() const
{
    if (m_valueColumnRoom >= 0 || !m_treeWidget)
        return qMax(0, m_valueColumnRoom);
    const QHeaderView *header = m_treeWidget->header();
    return header->count() > 0 ? header->sectionSize(header->count() - 1) : 0;
}
