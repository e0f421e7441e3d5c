/*
 * Shows the guide in a top-level window: a QTextBrowser for the page beside a tab widget holding
 * the contents tree and a search list. Pages load by relative name against the guide folder; each
 * change of source updates the window title, selects the page's entry in the tree and, when the
 * search tab is in front, highlights the last searched word. The tree is built once from
 * index.html in the constructor; the result list is rebuilt on every search through guide::search.
 */
#include "guide/helpwindow.h"

#include "guide/guide.h"

#include <QAction>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace guide {

HelpWindow::HelpWindow(const QString &folder, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_folder(folder)
{
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("帮助"));
    resize(1000, 700);

    auto *bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    QAction *back = bar->addAction(QStringLiteral("后退"));
    back->setObjectName(QStringLiteral("Back"));
    back->setShortcut(QKeySequence::Back);
    QAction *forward = bar->addAction(QStringLiteral("前进"));
    forward->setObjectName(QStringLiteral("Forward"));
    forward->setShortcut(QKeySequence::Forward);
    QAction *home = bar->addAction(QStringLiteral("目录"));
    home->setObjectName(QStringLiteral("Home"));

    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("Page"));
    // Relative sources such as "purchase.html", and the pictures pages name, resolve against the
    // guide folder.
    m_browser->setSearchPaths({folder});
    // Links with a scheme open in the desktop's browser instead of replacing the page.
    m_browser->setOpenExternalLinks(true);
    // Stay disabled until the browser reports history through backwardAvailable and
    // forwardAvailable.
    back->setEnabled(false);
    forward->setEnabled(false);
    connect(back, &QAction::triggered, m_browser, &QTextBrowser::backward);
    connect(forward, &QAction::triggered, m_browser, &QTextBrowser::forward);
    connect(home, &QAction::triggered, this, [this] { showPage(kContentsPage); });
    connect(m_browser, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(m_browser, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    // Reads m_side, assigned only further down; this holds because nothing in the constructor sets
    // a source, so a showPage call placed before m_side exists would dereference an unset pointer.
    // Index 1 is the search tab.
    connect(m_browser, &QTextBrowser::sourceChanged, this, [this] {
        setWindowTitle(QStringLiteral("帮助 - ") + m_browser->documentTitle());
        selectInContents(currentPage());
        // A page reached from the search shows the word found.
        if (!m_lastSearch.isEmpty() && m_side->currentIndex() == 1)
            m_browser->find(m_lastSearch);
    });

    m_contents = new QTreeWidget(this);
    m_contents->setObjectName(QStringLiteral("Contents"));
    m_contents->setHeaderHidden(true);
    fillContents(nullptr, contents(readPage(folder + u'/' + kContentsPage)));
    m_contents->expandAll();
    connect(m_contents, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem *item) {
        const QString page = item->data(0, Qt::UserRole).toString();
        // A section, or an entry for the page already shown (anchors ignored), does nothing, so
        // history gains no duplicate.
        if (!page.isEmpty() && page != currentPage())
            showPage(page);
    });
    // Forwards single clicks to itemActivated so one click opens an entry, like a double click or
    // Enter.
    connect(m_contents, &QTreeWidget::itemClicked, m_contents, &QTreeWidget::itemActivated);

    auto *searchPane = new QWidget(this);
    m_searchText = new QLineEdit(searchPane);
    m_searchText->setObjectName(QStringLiteral("SearchText"));
    m_searchText->setPlaceholderText(QStringLiteral("输入要查找的文字"));
    auto *go = new QPushButton(QStringLiteral("查找"), searchPane);
    go->setObjectName(QStringLiteral("SearchButton"));
    m_results = new QListWidget(searchPane);
    m_results->setObjectName(QStringLiteral("SearchResults"));
    m_results->setWordWrap(true);
    auto *row = new QHBoxLayout;
    row->addWidget(m_searchText, 1);
    row->addWidget(go);
    auto *searchLayout = new QVBoxLayout(searchPane);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    searchLayout->addLayout(row);
    searchLayout->addWidget(m_results, 1);
    connect(go, &QPushButton::clicked, this, &HelpWindow::runSearch);
    connect(m_searchText, &QLineEdit::returnPressed, this, &HelpWindow::runSearch);
    connect(m_results, &QListWidget::itemActivated, this,
            [this](QListWidgetItem *item) { showPage(item->data(Qt::UserRole).toString()); });
    connect(m_results, &QListWidget::itemClicked, m_results, &QListWidget::itemActivated);

    // Tab order matters: the source-change handler takes index 1 as the search tab.
    m_side = new QTabWidget(this);
    m_side->addTab(m_contents, QStringLiteral("目录"));
    m_side->addTab(searchPane, QStringLiteral("搜索"));

    auto *split = new QSplitter(this);
    split->addWidget(m_side);
    split->addWidget(m_browser);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 740});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(bar);
    layout->addWidget(split, 1);
}

void HelpWindow::fillContents(QTreeWidgetItem *parent, const QList<ContentsNode> &nodes)
{
    for (const ContentsNode &n : nodes) {
        // A null parent puts the item at the tree's top level; children recurse with this item as
        // their parent.
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_contents);
        item->setText(0, n.title);
        item->setData(0, Qt::UserRole, n.page);
        fillContents(item, n.children);
    }
}

void HelpWindow::selectInContents(const QString &page)
{
    // Empty text with MatchContains matches every item and MatchRecursive reaches nested ones, so
    // this lists the whole tree.
    const QList<QTreeWidgetItem *> all = m_contents->findItems(QString(), Qt::MatchContains | Qt::MatchRecursive);
    for (QTreeWidgetItem *item : all) {
        if (item->data(0, Qt::UserRole).toString().section(u'#', 0, 0) == page) {
            // Keeps the tree's signals quiet while the browser, not the operator, moves the
            // selection.
            QSignalBlocker quiet(m_contents);
            m_contents->setCurrentItem(item);
            // First matching entry only; a page the contents does not list leaves the selection as
            // it was.
            return;
        }
    }
}

void HelpWindow::showPage(const QString &page)
{
    // An anchor such as "#busy" stays in the URL, so the browser scrolls to it.
    m_browser->setSource(QUrl(page));
}

QString HelpWindow::currentPage() const
{
    // Only the file name of the source's path: the folder and any fragment are dropped.
    return QFileInfo(m_browser->source().path()).fileName();
}

void HelpWindow::runSearch()
{
    // Kept trimmed so the source-change handler can find the same word in each result page opened.
    m_lastSearch = m_searchText->text().trimmed();
    m_results->clear();
    const QList<Hit> hits = search(m_folder, m_lastSearch);
    for (const Hit &h : hits) {
        auto *item = new QListWidgetItem(h.title + u'\n' + h.snippet, m_results);
        item->setData(Qt::UserRole, h.page);
    }
    // The not-found line carries no page data; an empty term leaves the list empty with no
    // message.
    if (hits.isEmpty() && !m_lastSearch.isEmpty())
        new QListWidgetItem(QStringLiteral("没有找到“%1”。").arg(m_lastSearch), m_results);
}

} // namespace guide
