#pragma once

#include "import/fields.h"
#include "import/importread.h"
#include "import/memberimport.h"
#include "import/row.h"

#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace core { class TDM1; }

namespace imp {

// "会员导入": a file chosen, its columns mapped to the member fields, every
// row checked, then the rows without a problem written in one transaction.
// Rows the check refused are listed (and can be exported) and left out.
class ImportWindow : public QWidget {
    Q_OBJECT
public:
    explicit ImportWindow(core::TDM1 &dm, QWidget *parent = nullptr);

    // For tests: `observer` sees the progress dialog of a check or an
    // import at every step it takes. An empty observer restores the usual.
    using ProgressObserver = std::function<void(QProgressDialog *)>;
    static void setProgressObserver(ProgressObserver observer);

private:
    void chooseFile();
    // Reads the titles and the first rows again with the chosen encoding
    // and delimiter; false (after an error box) when the file is refused.
    bool readPreview();
    void fillMapping(const Mapping &mapping);
    Mapping currentMapping() const;
    void applySavedMapping(int index);
    void saveMapping();
    void fillSavedNames();
    void fillCategories();
    Options currentOptions() const;
    void check();
    void importRows();
    void exportProblems();
    // A change of the file, the mapping or the options: the check no longer holds.
    void forgetCheck();
    void showCheck();

    core::TDM1 &m_dm;
    QString m_path;
    FileKind m_fileKind = FileKind::Text;
    bool m_textFile = false;
    Row m_titles;
    std::optional<CheckResult> m_checked;

    QLineEdit *m_file;           // EditFile
    QLabel *m_kind;              // LabelKind
    QComboBox *m_encoding;       // ComboEncoding
    QComboBox *m_delimiter;      // ComboDelimiter
    QTableWidget *m_mapping;     // GridMapping, a field combo per row (ComboField_A, ...)
    QComboBox *m_saved;          // ComboSavedMapping
    QLineEdit *m_mappingName;    // EditMappingName
    QPushButton *m_saveMapping;  // BtnSaveMapping
    QTableWidget *m_preview;     // GridPreview
    QRadioButton *m_skip;        // RadioSkip
    QRadioButton *m_update;      // RadioUpdate
    QRadioButton *m_create;      // RadioCreate
    QRadioButton *m_mapTo;       // RadioMapTo
    QComboBox *m_category;       // ComboCategory
    QPushButton *m_check;        // BtnCheck
    QLabel *m_counts;            // LabelCounts
    QTableWidget *m_problems;    // GridProblems
    QPushButton *m_export;       // BtnExport
    QPushButton *m_import;       // BtnImport
};

} // namespace imp
