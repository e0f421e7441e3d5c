#pragma once

#include <QWidget>

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;
class QTreeWidgetItem;

namespace guide {

struct ContentsNode;

// The guide in a window of the program: the contents tree and a search
// over every page beside the page itself, with back, forward and home.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(const QString &folder, QWidget *parent = nullptr);

    // Shows `page` ("purchase.html", "troubleshooting.html#busy").
    void showPage(const QString &page);
    QString currentPage() const; // file name, without the anchor
    QTextBrowser *browser() const { return m_browser; }

private:
    void runSearch();
    void fillContents(QTreeWidgetItem *parent, const QList<ContentsNode> &nodes);
    void selectInContents(const QString &page);

    QString m_folder;
    QTextBrowser *m_browser;
    QTabWidget *m_side;
    QTreeWidget *m_contents;
    QLineEdit *m_searchText;
    QListWidget *m_results;
    QString m_lastSearch;
};

} // namespace guide
