/*
 * Finds the guide's folder, maps windows to pages, and reads pages as raw HTML text for the help
 * window and anything else that inspects them. contents parses index.html into a ContentsNode
 * tree; search walks that tree for its page order, adds the folder's other .html files, and scans
 * each page's plain text for the term. Link, picture and anchor lists come from an attribute regex
 * over the raw HTML, not from a parsed document. Each call reads the files again; nothing is
 * cached.
 */
#include "guide/guide.h"

#include "core/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QTextDocumentFragment>

#include <algorithm>

#ifndef MEMBERDESK_INSTALLED_HELP
#define MEMBERDESK_INSTALLED_HELP "/usr/share/memberdesk/help"
#endif

namespace guide {

QString folder()
{
    // The program folder's copy is tried first, so a guide beside the binary wins over the
    // installed one; a folder counts only if it holds kContentsPage.
    const QStringList candidates{core::programFolder() + QStringLiteral("help"),
                                 QStringLiteral(MEMBERDESK_INSTALLED_HELP)};
    for (const QString &dir : candidates)
        if (QFileInfo::exists(dir + u'/' + kContentsPage))
            return QDir::cleanPath(dir);
    return {};
}

const QList<QPair<QString, QString>> &entryPages()
{
    // A list rather than a hash keeps the pairs in this order for callers of entryPages; two
    // entries may share a page (N3 and N12 both open backup.html).
    static const QList<QPair<QString, QString>> pages = {
        {"N2", "operator-list.html"},   {"N11", "password.html"},
        {"N7", "store-settings.html"},  {"N3", "backup.html"},
        {"N12", "backup.html"},         {"N5", "points-reset.html"},
        {"N6", "purge.html"},           {"N4", "initialise.html"},
        {"N64", "totals-check.html"},   {"N65", "action-log.html"},
        {"N46", "products.html"},       {"N17", "redemption-items.html"},
        {"N54", "package-items.html"},  {"N10", "categories.html"},
        {"N44", "referral.html"},       {"N29", "member-edit.html"},
        {"N30", "member-query.html"},   {"N31", "member-list.html"},
        {"N32", "card-loss.html"},      {"N33", "card-replace.html"},
        {"N50", "topup.html"},          {"N51", "topup-rules.html"},
        {"N52", "balance-adjust.html"}, {"N59", "import.html"},
        {"N60", "personal-data.html"},  {"N35", "purchase.html"},
        {"N13", "other-points.html"},   {"N36", "return.html"},
        {"N37", "redeem.html"},         {"N16", "redeem.html"},
        {"N55", "package-sale.html"},   {"N56", "package-visit.html"},
        {"N39", "points-history.html"}, {"N43", "consumption-history.html"},
        {"N40", "loss-history.html"},   {"N41", "replace-history.html"},
        {"N42", "birthdays.html"},      {"N53", "storedvalue-history.html"},
        {"N57", "package-history.html"}, {"N58", "package-reminder.html"},
        {"N61", "summary.html"},        {"N62", "shift.html"},
        {"N63", "activity.html"},       {"N27", "index.html"},
        {"N28", "about.html"},          {"N8", "main.html"},
    };
    return pages;
}

QString pageForEntry(const QString &entry)
{
    // Linear scan: the first pair with this entry wins, and an unknown entry gives an empty name,
    // as pageForClass does for an unlisted class.
    for (const auto &[name, page] : entryPages())
        if (name == entry)
            return page;
    return {};
}

QString pageForClass(const QString &className)
{
    static const QHash<QString, QString> pages = {
        {"shell::Tloginform", "login.html"},
        {"shell::Tguaqi", "leave.html"},
        {"shell::TAbout", "about.html"},
        {"shell::TMAIN", "main.html"},
    };
    return pages.value(className);
}

QString readPage(const QString &path)
{
    QFile f(path);
    // A missing or unreadable page reads as empty text rather than an error, so search simply
    // finds nothing in it.
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(f.readAll());
}

QString titleOf(const QString &html)
{
    // Non-greedy and matching across lines, so only the first <title> counts; the text is only
    // trimmed, not passed through plainText, so entities stay as written.
    static const QRegularExpression title(QStringLiteral("<title>(.*?)</title>"),
                                          QRegularExpression::CaseInsensitiveOption
                                              | QRegularExpression::DotMatchesEverythingOption);
    const auto m = title.match(html);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

QString plainText(const QString &html)
{
    return QTextDocumentFragment::fromHtml(html).toPlainText();
}

namespace {

QStringList attributeValues(const QString &html, const QString &attribute)
{
    // Built on each call because the attribute name goes into the pattern. Only double-quoted
    // values match, in any letter case, and each comes back as written, so an href keeps its
    // #anchor.
    const QRegularExpression re(QStringLiteral("\\b%1\\s*=\\s*\"([^\"]*)\"").arg(attribute),
                                QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (auto it = re.globalMatch(html); it.hasNext();)
        out << it.next().captured(1);
    return out;
}

} // namespace

QStringList linksOf(const QString &html)
{
    return attributeValues(html, QStringLiteral("href"));
}

QStringList picturesOf(const QString &html)
{
    return attributeValues(html, QStringLiteral("src"));
}

QStringList anchorsOf(const QString &html)
{
    // All name= values come first, then all id= values.
    return attributeValues(html, QStringLiteral("name")) + attributeValues(html, QStringLiteral("id"));
}

QList<ContentsNode> contents(const QString &indexHtml)
{
    // Each <li> of the nested lists is a node: its link gives the page and
    // title, else its own text the title (a section); a list inside it
    // holds its children.
    static const QRegularExpression token(
        QStringLiteral("<(/?)(ul|ol|li)\\b[^>]*>|<a\\s[^>]*href\\s*=\\s*\"([^\"]*)\"[^>]*>(.*?)</a>|([^<]+)|<[^>]*>"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QList<ContentsNode> root;
    QList<QList<ContentsNode> *> lists;  // the open lists, innermost last
    QList<ContentsNode *> items;          // the open items, innermost last
    // Parsing starts at <body when there is one; without it indexOf gives -1 and the max turns
    // that into 0.
    const qsizetype start = indexHtml.indexOf(QStringLiteral("<body"), 0, Qt::CaseInsensitive);
    // Each match is one token: groups 1 and 2 a list or item tag and its closing slash, groups 3
    // and 4 a link's href and inner HTML, group 5 a run of text; any other tag matches the last
    // alternative and falls through every branch.
    for (auto it = token.globalMatch(indexHtml, std::max<qsizetype>(start, 0)); it.hasNext();) {
        const auto m = it.next();
        const QString tag = m.captured(2).toLower();
        const bool closing = !m.captured(1).isEmpty();
        if (tag == QStringLiteral("ul") || tag == QStringLiteral("ol")) {
            // An opening list goes into root when nothing is open, into the open item's children
            // when an item is open, else into the list already open; a closing tag with nothing
            // open is ignored.
            if (!closing)
                lists.push_back(lists.isEmpty() ? &root : items.isEmpty() ? lists.last() : &items.last()->children);
            else if (!lists.isEmpty())
                lists.pop_back();
        } else if (tag == QStringLiteral("li")) {
            // An <li> outside every list is dropped; items points at the node just appended so
            // later links and text fill it.
            if (!closing && !lists.isEmpty()) {
                lists.last()->append(ContentsNode{});
                items.push_back(&lists.last()->last());
            } else if (closing && !items.isEmpty()) {
                items.pop_back();
            }
        } else if (!m.captured(3).isEmpty() && !items.isEmpty()) {
            ContentsNode *n = items.last();
            // Only an item's first link sets its page, and targets with a colon (http:, mailto:)
            // are skipped, leaving that item a section. The link text replaces a title taken from
            // text before it: "<li>Sales <a href=\"purchase.html\">Purchase</a>" gives title
            // Purchase.
            if (n->page.isEmpty() && !m.captured(3).contains(u':')) {
                n->page = m.captured(3);
                n->title = plainText(m.captured(4)).simplified();
            }
        } else if (!m.captured(5).trimmed().isEmpty() && !items.isEmpty() && items.last()->title.isEmpty()) {
            // Bare text names an item only while it has no title, so "<li>Setup<ul>…" makes a
            // section called Setup; whitespace between tags never does.
            items.last()->title = plainText(m.captured(5)).simplified();
        }
    }
    return root;
}

QList<Hit> search(const QString &dir, const QString &term)
{
    // A blank term returns no hits rather than every page.
    const QString needle = term.trimmed();
    if (needle.isEmpty())
        return {};
    // The contents' order first, then any page it does not list.
    QStringList pages;
    // Depth first, parents before children; the anchor is cut off and a page listed twice keeps
    // its first place.
    std::function<void(const QList<ContentsNode> &)> walk = [&](const QList<ContentsNode> &nodes) {
        for (const ContentsNode &n : nodes) {
            const QString page = n.page.section(u'#', 0, 0);
            if (!page.isEmpty() && !pages.contains(page))
                pages << page;
            walk(n.children);
        }
    };
    walk(contents(readPage(dir + u'/' + kContentsPage)));
    // Unlisted files follow in name order; a listed page that does not exist reads as empty and
    // gives no hit.
    for (const QString &f : QDir(dir).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name))
        if (!pages.contains(f))
            pages << f;

    QList<Hit> hits;
    for (const QString &page : pages) {
        const QString html = readPage(dir + u'/' + page);
        const QString text = plainText(html);
        const qsizetype at = text.indexOf(needle, 0, Qt::CaseInsensitive);
        if (at < 0)
            continue;
        // About 20 characters each side of the first find: at 50 with a two-letter term, from is
        // 30 and 42 characters are taken; the ellipsis marks a cut at the start only.
        const qsizetype from = std::max<qsizetype>(0, at - 20);
        QString snippet = text.mid(from, needle.size() + 40).simplified();
        if (from > 0)
            snippet.prepend(QStringLiteral("…"));
        hits.append({page, titleOf(html), snippet});
    }
    // Pages named after the word first, then the contents' order.
    std::stable_sort(hits.begin(), hits.end(), [&](const Hit &a, const Hit &b) {
        // Splits the hits in two, titles holding the term first; stable_sort keeps the contents
        // order within each half.
        return a.title.contains(needle, Qt::CaseInsensitive) && !b.title.contains(needle, Qt::CaseInsensitive);
    });
    return hits;
}

} // namespace guide
