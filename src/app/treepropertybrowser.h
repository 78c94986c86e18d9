#pragma once

#include "propertybrowser/qtpropertybrowser.h"

class QTreeWidget;

// The information panel's property tree. Its size hint is what its columns and its entries need,
// so the dock opens wide and tall enough to show every entry, collapsed, without scrolling.
class TreePropertyBrowser : public QtTreePropertyBrowser
{
    Q_OBJECT

public:
    explicit TreePropertyBrowser(QWidget *parent = nullptr);

    // Width: the first column's width, the room of the value column and the tree's frame on both
    // sides. Height: the header, one row per top-level entry, a horizontal scroll bar and the
    // frame.
    QSize sizeHint() const override;

    // The width that the size hint counts for the value column, whatever width the column has
    // now (it fills the tree once shown); until set, its width now.
    void setValueColumnRoom(int width);
    int valueColumnRoom() const;

private:
    QTreeWidget *m_treeWidget;
    int m_valueColumnRoom = -1;
};
