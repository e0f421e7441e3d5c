#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The user's guide: HTML pages in the program folder's help/ (or where the
// package installs them), one per window or task, with index.html as the
// contents. No widgets here: what the pages are, their contents tree and a
// search over them.
namespace guide {

// The folder holding index.html: the program folder's help/, else the
// installed one. Empty when neither has the guide.
QString folder();
inline const QString kContentsPage = QStringLiteral("index.html");

// The page of each menu entry's window ("N35" -> "purchase.html"), and of
// the windows that no menu entry opens, by class name.
const QList<QPair<QString, QString>> &entryPages();
QString pageForEntry(const QString &entry);
QString pageForClass(const QString &className);

// index.html's nested list of links as a tree.
struct ContentsNode {
    QString title;
    QString page;
    QList<ContentsNode> children;
};
QList<ContentsNode> contents(const QString &indexHtml);

QString readPage(const QString &path); // UTF-8
QString titleOf(const QString &html);
QString plainText(const QString &html);
// The targets of a page's links (href, without #anchor for pages; "#x"
// alone for an anchor in the same page) and the pictures it names (src).
QStringList linksOf(const QString &html);
QStringList picturesOf(const QString &html);
// The anchors a page defines (name= and id=).
QStringList anchorsOf(const QString &html);

// Every page of `dir` whose text holds `term` (case-insensitive), in the
// order of the contents, with a line of text around the first find.
struct Hit {
    QString page;
    QString title;
    QString snippet;
};
QList<Hit> search(const QString &dir, const QString &term);

} // namespace guide
