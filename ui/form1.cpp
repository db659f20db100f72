// TForm1: building the window, its handlers, and the lifecycle of the thesaurus stores.
#include "ui/form1.h"

#include <algorithm>
#include <stdexcept>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "rewrite/run.h"
#include "thesaurus/catalogue.h"
#include "ui/caption_fit.h"
#include "ui/caption_on_frame_style.h"
#include "ui/editor_keys.h"
#include "ui/feedback.h"
#include "ui/form_host.h"
#include "ui/input_files.h"
#include "ui/model_settings.h"
#include "ui/output_actions.h"
#include "ui/reader_host.h"
#include "ui/review_menu.h"
#include "ui/run_controller.h"
#include "ui/settings.h"
#include "ui/status_line.h"
#include "ui/text_counts.h"
#include "ui/title.h"
#include "ui/usage_text.h"

// Resources live in a static library; naming the initialiser keeps the linker from
// dropping them. Must be called outside any namespace.
static void InitSorvanelResources() { Q_INIT_RESOURCE(sorvanel); }

namespace sorvanel {
namespace {

// Sizes of the layout at 96 dots per inch.
constexpr int kClientWidth = 624;
constexpr int kClientHeight = 471;
constexpr int kInputHeight = 185;
constexpr int kSplitterHandle = 4;
constexpr int kLeastEditorHeight = 40;
constexpr int kCountsDelayMs = 300;
// Two rows: the Start button, the selectors and the first-occurrence switch, then the
// checkboxes of the features beyond them.
constexpr int kStripHeight = 68;
constexpr int kSecondRowY = 44;
constexpr int kFeedbackGroupWidth = 97;
constexpr int kSettingsGroupWidth = 517;
constexpr int kSettingsRightMargin = 11;  // GroupBox2's room right of CheckBox1 (401 + 105)
constexpr int kStatusBarHeight = 19;
constexpr int kProgressPanelWidth = 420;

QString ResourceText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  QString text = QString::fromUtf8(file.readAll());
  if (text.endsWith(QLatin1Char('\n'))) text.chop(1);  // the file's final break is no line
  return text;
}

QPlainTextEdit* MakeRichEdit(const char* name, QWidget* parent, bool keep_selection_visible) {
  auto* edit = new QPlainTextEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  // A plain editor: pasted text takes the editor's own font and colour, and an edit lays
  // out only the paragraphs it touches, where a rich editor moves every later paragraph
  // (a tenth of a second per keystroke near the top of a 10 MB article).
  edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab and Shift+Tab move the focus on, as in the memos; Ctrl+Tab inserts a tab.
  edit->setTabChangesFocus(true);
  edit->setContextMenuPolicy(Qt::CustomContextMenu);
  // Latin text is laid out without kerning and ligatures, which makes laying out a long
  // paragraph with many marks about three times faster; other scripts are still shaped.
  QFont font = edit->font();
  font.setStyleStrategy(QFont::PreferNoShaping);
  edit->setFont(font);
  QPalette palette = edit->palette();
  if (keep_selection_visible) {
    palette.setColor(QPalette::Inactive, QPalette::Highlight,
                     palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     palette.color(QPalette::Active, QPalette::HighlightedText));
  } else {
    // The output's marks stay visible whatever is selected: a selection without a text
    // brush leaves every character its own colour. With the focus the selection is a light
    // tint behind the text, readable in black and in blue; without it, it is not drawn.
    const QColor highlight = palette.color(QPalette::Active, QPalette::Highlight);
    const QColor base = palette.color(QPalette::Active, QPalette::Base);
    const auto mix = [](int a, int b) { return (a * 35 + b * 65) / 100; };
    palette.setBrush(QPalette::Active, QPalette::Highlight,
                     QColor(mix(highlight.red(), base.red()), mix(highlight.green(), base.green()),
                            mix(highlight.blue(), base.blue())));
    palette.setBrush(QPalette::Active, QPalette::HighlightedText, QBrush());
    palette.setBrush(QPalette::Inactive, QPalette::Highlight, QBrush());
    palette.setBrush(QPalette::Inactive, QPalette::HighlightedText, QBrush());
  }
  edit->setPalette(palette);
  return edit;
}

QPlainTextEdit* MakeMemo(const char* name, QWidget* parent) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(QString::fromLatin1(name));
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo->setTabChangesFocus(true);  // Tab and Shift+Tab move the focus, as in a plain edit
  return memo;
}

// Where the program's thesauri lie: beside it, or in the installed data folder.
QString DefaultProgramThesaurusFolder() {
  const QByteArray own = QFile::encodeName(QCoreApplication::applicationDirPath());
  return QFile::decodeName(QByteArray::fromStdString(DefaultThesaurusFolder(own.toStdString())));
}

template <typename Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace

TForm1::TForm1(const QString& thesaurus_folder, QWidget* parent)
    : QMainWindow(parent),
      seeds_(std::make_unique<ClockSeedSource>()),
      thesaurus_folder_(thesaurus_folder.isEmpty() ? DefaultProgramThesaurusFolder()
                                                   : thesaurus_folder),
      error_caption_(ApplicationTitle(QCoreApplication::applicationFilePath())),
      error_box_([this](const QString& text, const QString& caption) {
        ShowErrorBox(this, text, caption);
      }),
      url_opener_([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      feedback_link_(ConfiguredFeedbackLink()),
      feedback_schemes_(ConfiguredFeedbackSchemes()) {
  InitSorvanelResources();
  UseMessageBoxes();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Sorvanel by Tamsho"));
  // Sizeable, with a close box but neither a minimise nor a maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  QIcon icon;
  for (int size : {16, 24, 32, 48, 128}) {
    icon.addFile(QStringLiteral(":/sorvanel/icons/sorvanel-%1.png").arg(size), QSize(size, size));
  }
  setWindowIcon(icon);
  // The layout is measured in pixels for an 8-point face at 96 dots per inch, 11 pixels
  // high; the system's own family is kept, so that Chinese captions use its CJK fallback.
  QFont window_font = font();
  window_font.setPixelSize(11);
  setFont(window_font);

  PageControl1 = Named(new QTabWidget(this), "PageControl1");
  setCentralWidget(PageControl1);
  // The word and character counts of both editors, at the right of the tab row.
  CountsLabel = Named(new QLabel(PageControl1), "CountsLabel");
  CountsLabel->setContentsMargins(0, 0, 4, 0);
  CountsLabel->setToolTip(tr("输入和输出的词数与字符数（不计换行）"));
  PageControl1->setCornerWidget(CountsLabel, Qt::TopRightCorner);
  // Every tab shows its caption whole, never behind scroll arrows.
  PageControl1->tabBar()->setUsesScrollButtons(false);
  PageControl1->tabBar()->setElideMode(Qt::ElideNone);
  BuildArticleTab();
  BuildOtherTabs();
  BuildStatusBar();
  BuildMenus();
  BuildControllers();
  FitSettingsCaptions();
  SetTabOrder();
  PageControl1->setCurrentWidget(TabSheet2);
  resize(kClientWidth, kClientHeight);
  UpdateCounts();
  // What a change of the settings means for the output: before a run, which thesaurus Start
  // will load; after one, that the output was made with other settings.
  for (QComboBox* box : {ComboBox2, ComboBox1}) {
    connect(box, &QComboBox::currentIndexChanged, this, [this] { SettingsChanged(); });
  }
  for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3}) {
    connect(box, &QCheckBox::toggled, this, [this] { SettingsChanged(); });
  }
  SettingsChanged();
}

void TForm1::UseMessageBoxes() {
  close_question_ = [this] {
    const auto answer = QMessageBox::question(
        this, windowTitle(), tr("输出已经修改，尚未保存。要先保存吗？"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    return answer == QMessageBox::Save      ? CloseAnswer::kSave
           : answer == QMessageBox::Discard ? CloseAnswer::kDiscard
                                            : CloseAnswer::kCancel;
  };
  run_question_ = [this] {
    return QMessageBox::question(this, windowTitle(),
                                 tr("输出已经修改，尚未保存。新的运行会替换它，要继续吗？"),
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
  };
  notice_box_ = [this](const QString& text, const QString& caption) {
    QMessageBox box(QMessageBox::Information, caption, text, QMessageBox::Ok, this);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);  // an address can be copied
    box.exec();
  };
}

void TForm1::BuildControllers() {
  host_ = std::make_unique<FormHost>(
      FormHost::Widgets{RichEdit1, RichEdit2, ComboBox1, ComboBox2, CheckBox1, Memo1, Button4,
                        StatusBar1},
      *status_line_);
  run_ = std::make_unique<RunController>(
      *this,
      RunController::Widgets{RichEdit1, RichEdit2, ComboBox2, ComboBox1, CheckBox2, CheckBox3,
                             N10, N11},
      *status_line_);
  output_actions_ = std::make_unique<OutputActions>(*this, *RichEdit2, *PopupMenu1, *status_line_);
  review_ = std::make_unique<OutputReview>(*this, *RichEdit2, *PopupMenu1, *status_line_);
  host_->set_review(review_.get());
  input_files_ = new InputFiles(*this, *RichEdit1, *RecentMenu, *status_line_);
  settings_ = std::make_unique<SettingsBinding>(*this);
  RememberCheckBox(CheckBox1, QStringLiteral("first_occurrence_only"));
  RememberCheckBox(CheckBox2, QStringLiteral("keep_names"));
  RememberCheckBox(CheckBox3, QStringLiteral("context_fit"));
  set_fit_model_path(std::string(fit::kDefaultModelPath));
  reader_host_ = std::make_unique<ReaderHost>(
      *this, [this](const QString& text) { error_box_(text, error_caption_); });
  reader_host_->set_reading_started([this] {
    host_->Flush();  // the run's last line first, so that it does not come after this one
    status_line_->Show(tr("正在用掩码语言模型读句子..."), tr("正在读句子..."));
  });
  connect(reader_host_.get(), &ReaderHost::DownloadEnded, this,
          [this](bool succeeded, const QString& text) {
            if (succeeded) {
              if (!running_) status_line_->Show(text, tr("模型已下载，下次替换时使用"));
            } else if (!text.isEmpty()) {
              // A modal box would hold a run still inside its pump: it waits for the run's end.
              if (running_) {
                pending_error_ = text;
              } else {
                error_box_(text, error_caption_);
              }
            }
          });
}

void TForm1::SetTabOrder() {
  // The tabs, then the article tab's editors, then the settings.
  setTabOrder(PageControl1, RichEdit1);
  setTabOrder(RichEdit1, RichEdit2);
  setTabOrder(RichEdit2, Button4);
  setTabOrder(Button4, ComboBox2);
  setTabOrder(ComboBox2, ComboBox1);
  setTabOrder(ComboBox1, CheckBox1);
  setTabOrder(CheckBox1, CheckBox2);
  setTabOrder(CheckBox2, CheckBox3);
  setTabOrder(CheckBox3, OpenButton);
  setTabOrder(OpenButton, CopyResultButton);
  setTabOrder(CopyResultButton, ModelButton);
  setTabOrder(ModelButton, Image1);
}

TForm1::~TForm1() {
  // The window's base classes send events to the editors while they close them; the files'
  // filter, a child destroyed after them, must not see them with the window half gone.
  RichEdit1->viewport()->removeEventFilter(input_files_);
}

void TForm1::BuildArticleTab() {
  TabSheet2 = Named(new QWidget(PageControl1), "TabSheet2");
  PageControl1->addTab(TabSheet2, tr("文章替换"));
  auto* layout = new QVBoxLayout(TabSheet2);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The input above a splitter; below it the settings strip and the output. The input
  // keeps its height when the window is resized; dragging the splitter changes it.
  EditorSplitter = Named(new QSplitter(Qt::Vertical, TabSheet2), "EditorSplitter");
  EditorSplitter->setChildrenCollapsible(false);
  EditorSplitter->setHandleWidth(kSplitterHandle);
  layout->addWidget(EditorSplitter);

  RichEdit1 = MakeRichEdit("RichEdit1", EditorSplitter, /*keep_selection_visible=*/true);
  RichEdit1->setMinimumHeight(kLeastEditorHeight);
  RichEdit1->setPlainText(ResourceText(QStringLiteral(":/sorvanel/sample_article.txt")));
  sample_article_ = RichEdit1->toPlainText();  // as the editor gives it back
  RichEdit1->document()->clearUndoRedoStacks();  // the sample is where the history starts
  EditorSplitter->addWidget(RichEdit1);

  auto* lower = new QWidget(EditorSplitter);
  auto* lower_layout = new QVBoxLayout(lower);
  lower_layout->setContentsMargins(0, 0, 0, 0);
  lower_layout->setSpacing(0);
  BuildSettingsStrip();
  Panel1->setParent(lower);
  lower_layout->addWidget(Panel1);
  RichEdit2 = MakeRichEdit("RichEdit2", lower, /*keep_selection_visible=*/false);
  RichEdit2->setMinimumHeight(kLeastEditorHeight);
  output_palette_ = RichEdit2->palette();
  lower_layout->addWidget(RichEdit2, 1);
  EditorSplitter->addWidget(lower);
  for (QPlainTextEdit* edit : {RichEdit1, RichEdit2}) edit->installEventFilter(new EditorKeys(edit));
  EditorSplitter->setStretchFactor(0, 0);
  EditorSplitter->setStretchFactor(1, 1);
  EditorSplitter->setSizes({kInputHeight, kClientHeight});

  // Refreshed a moment after the typing stops: counting a long article at every key would
  // slow the typing down.
  counts_timer_.setSingleShot(true);
  counts_timer_.setInterval(kCountsDelayMs);
  connect(&counts_timer_, &QTimer::timeout, this, [this] { UpdateCounts(); });
  for (QPlainTextEdit* edit : {RichEdit1, RichEdit2}) {
    connect(edit, &QPlainTextEdit::textChanged, this, [this] {
      if (!running_) counts_timer_.start();
    });
  }
}

void TForm1::BuildSettingsStrip() {
  Panel1 = Named(new QFrame(TabSheet2), "Panel1");
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(1);
  Panel1->setFixedHeight(kStripHeight);
  // The panel's 1-pixel bevel is the only margin around the two group boxes.
  auto* strip = new QHBoxLayout(Panel1);
  strip->setContentsMargins(0, 0, 0, 0);
  strip->setSpacing(0);

  GroupBox2 = Named(new QGroupBox(tr("程序设置"), Panel1), "GroupBox2");
  GroupBox1 = Named(new QGroupBox(tr("问题反馈"), Panel1), "GroupBox1");
  auto* group_style = new CaptionOnFrameStyle();
  group_style->setParent(this);
  GroupBox2->setStyle(group_style);
  GroupBox1->setStyle(group_style);
  GroupBox1->setFixedWidth(kFeedbackGroupWidth);
  strip->addWidget(GroupBox2, 1);
  strip->addWidget(GroupBox1);
  // Inside the group boxes the controls keep fixed places from the left edge.
  BuildFirstRow();
  BuildSecondRow();
  BuildFeedbackPicture();
}

void TForm1::BuildFirstRow() {
  Button4 = Named(new QPushButton(tr("开始替换(&S)"), GroupBox2), "Button4");
  Button4->setGeometry(5, 16, 75, 25);
  Button4->setAutoDefault(true);  // Return and Enter press it when it has the focus
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });

  Label2 = Named(new QLabel(tr("选择词库(&T)"), GroupBox2), "Label2");
  Label2->setGeometry(106, 22, 48, 13);
  ComboBox2 = Named(new QComboBox(GroupBox2), "ComboBox2");
  for (const CatalogueRow& row : kCatalogue) {
    ComboBox2->addItem(QString::fromUtf8(row.item.data(), static_cast<qsizetype>(row.item.size())));
  }
  ComboBox2->setCurrentIndex(2);
  Label2->setBuddy(ComboBox2);  // a mnemonic of the caption focuses the list
  // Each list is at least as wide as its longest item needs ("SynContent" does not fit in
  // 80 pixels with this style's arrow and margins).
  ComboBox2->setGeometry(161, 18, std::max(80, ComboBox2->sizeHint().width()), 21);

  Label1 = Named(new QLabel(tr("替换百分比(&P)"), GroupBox2), "Label1");
  Label1->setGeometry(264, 22, 60, 13);
  ComboBox1 = Named(new QComboBox(GroupBox2), "ComboBox1");
  ComboBox1->addItems({QStringLiteral("20%"), QStringLiteral("40%"), QStringLiteral("60%"),
                       QStringLiteral("80%"), QStringLiteral("100%")});
  ComboBox1->setCurrentIndex(4);
  Label1->setBuddy(ComboBox1);
  ComboBox1->setGeometry(328, 18, std::max(57, ComboBox1->sizeHint().width()), 21);
  // A wheel turned over a list on the way to an editor must not change the settings: a list
  // takes the wheel only once it has the focus, which a click or Tab gives it.
  for (QComboBox* box : {ComboBox2, ComboBox1}) {
    box->setFocusPolicy(Qt::StrongFocus);
    box->installEventFilter(this);
  }

  CheckBox1 = Named(new QCheckBox(tr("只替换首次出现(&F)"), GroupBox2), "CheckBox1");
  CheckBox1->setGeometry(401, 20, 105, 17);
}

void TForm1::BuildSecondRow() {
  // The switches of the features beyond the first-occurrence one, and the buttons.
  CheckBox2 = Named(new QCheckBox(tr("保留专有名词(&N)"), GroupBox2), "CheckBox2");
  CheckBox2->setGeometry(5, kSecondRowY, 105, 17);
  CheckBox2->setChecked(true);
  CheckBox2->setToolTip(
      tr("句中大写开头的词、全大写的词、含数字的词、网址、邮箱、@用户名和 #标签保持原样"));
  CheckBox3 = Named(new QCheckBox(tr("按语境选词(&C)"), GroupBox2), "CheckBox3");
  CheckBox3->setGeometry(120, kSecondRowY, 105, 17);
  CheckBox3->setChecked(true);
  OpenButton = Named(new QPushButton(tr("打开(&O)…"), GroupBox2), "OpenButton");
  OpenButton->setGeometry(240, kSecondRowY - 2, 75, 21);
  OpenButton->setToolTip(tr("打开文章 (Ctrl+O)"));
  OpenButton->setAutoDefault(true);  // Return presses it when it has the focus
  connect(OpenButton, &QPushButton::clicked, this,
          [this] { Guarded([this] { input_files_->Open(); }); });
  CopyResultButton = Named(new QPushButton(tr("复制结果(&R)"), GroupBox2), "CopyResultButton");
  CopyResultButton->setGeometry(320, kSecondRowY - 2, 75, 21);
  CopyResultButton->setToolTip(tr("把整个输出复制到剪贴板"));
  CopyResultButton->setAutoDefault(true);
  connect(CopyResultButton, &QPushButton::clicked, this, [this] { CopyResult(); });
  ModelButton = Named(new QPushButton(tr("模型(&M)…"), GroupBox2), "ModelButton");
  ModelButton->setGeometry(400, kSecondRowY - 2, 75, 21);
  ModelButton->setToolTip(tr("选择按语境选词所用的掩码语言模型，或下载它"));
  ModelButton->setAutoDefault(true);
  connect(ModelButton, &QPushButton::clicked, this, [this] { Guarded([this] { ChooseModel(); }); });
}

void TForm1::BuildFeedbackPicture() {
  Image1 = Named(new QLabel(GroupBox1), "Image1");
  // Read through QImage, not QPixmap's file cache: the cache knows the picture by its path
  // and time, which the English and Chinese pictures share in a fresh checkout, so a window
  // built after one in the other language would show the first one's picture.
  const QPixmap badge = QPixmap::fromImage(QImage(QStringLiteral(":/sorvanel/feedback.bmp")));
  Image1->setPixmap(badge);
  Image1->setGeometry(12, 16, badge.isNull() ? 74 : badge.width(),
                      badge.isNull() ? 22 : badge.height());
  image_place_ = Image1->geometry();
  Image1->setCursor(Qt::ArrowCursor);
  Image1->installEventFilter(this);
  // Reached by Tab as well, and opened with Space or Return.
  Image1->setFocusPolicy(Qt::TabFocus);
  Image1->setToolTip(tr("问题反馈"));
}

void TForm1::FitSettingsCaptions() {
  FitCaptionsInRows(*GroupBox2, kSettingsGroupWidth, kSettingsRightMargin);
  UpdateMinimumSize();
}

void TForm1::UpdateMinimumSize() {
  // Wide enough for the strip's rows, the tabs with the counts beside them (up to millions
  // of words) and the status line's counts beside the progress panel; high enough for the
  // tabs, both editors at their least, the strip and the status bar. Below that the
  // editors shrink, never the controls.
  int group = 0;
  for (const QWidget* control : GroupBox2->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    group = std::max(group, control->geometry().right() + 1);
  }
  // The settings group holds its rows; the layouts carry that out to the window, with the
  // frames of the strip and the tabs around it.
  GroupBox2->setMinimumWidth(group + kSettingsRightMargin);
  layout()->invalidate();
  const int strip = layout()->minimumSize().width();
  const QString widest_counts =
      tr("词 %1 → %2 · 字符 %3 → %4").arg(9999999).arg(9999999).arg(99999999).arg(99999999);
  const int tabs = PageControl1->tabBar()->sizeHint().width() +
                   CountsLabel->fontMetrics().horizontalAdvance(widest_counts) +
                   CountsLabel->contentsMargins().right() + 8;
  const QString widest_status =
      tr("替换 %n 处", nullptr, 99999) + QStringLiteral(" · ") + tr("改动 %1%").arg(100);
  const int status = kProgressPanelWidth + 3 +
                     StatusPanel1->fontMetrics().horizontalAdvance(widest_status) +
                     2 * StatusPanel1->frameWidth() + 4 + 16;
  const int height = PageControl1->tabBar()->sizeHint().height() + 4 + kLeastEditorHeight +
                     kSplitterHandle + Panel1->height() + kLeastEditorHeight + kStatusBarHeight;
  setMinimumSize(std::max({strip, tabs, status}), height);
}

void TForm1::BuildOtherTabs() {
  TabSheet3 = Named(new QWidget(PageControl1), "TabSheet3");
  PageControl1->addTab(TabSheet3, tr("排除列表"));
  Memo1 = MakeMemo("Memo1", TabSheet3);
  Memo1->setPlaceholderText(
      tr("不替换的词，每行一个。一个词也保护它的各种词形（adult 也保护 adults）；\n只保护这一个词形时，在行首加 =，例如：\nadult\n=run"));
  connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
    if (host_) host_->InvalidateExclusions();
  });
  auto* layout3 = new QVBoxLayout(TabSheet3);
  layout3->setContentsMargins(0, 0, 0, 0);
  layout3->addWidget(Memo1);

  TabSheet4 = Named(new QWidget(PageControl1), "TabSheet4");
  PageControl1->addTab(TabSheet4, tr("程序说明"));
  Memo2 = MakeMemo("Memo2", TabSheet4);
  Memo2->setReadOnly(true);
  Memo2->setPlainText(UsageText());
  auto* layout4 = new QVBoxLayout(TabSheet4);
  layout4->setContentsMargins(0, 0, 0, 0);
  layout4->addWidget(Memo2);
}

void TForm1::BuildStatusBar() {
  StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
  StatusBar1->setSizeGripEnabled(true);
  StatusBar1->setFixedHeight(kStatusBarHeight);
  setStatusBar(StatusBar1);

  ProgressBar1 = Named(new QProgressBar(StatusBar1), "ProgressBar1");
  ProgressBar1->setOrientation(Qt::Horizontal);
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);  // a plain continuous bar

  StatusPanel1 = Named(new QLabel(StatusBar1), "StatusPanel1");
  StatusPanel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  StatusPanel1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  StatusPanel1->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // The panels are placed by hand, not by the status bar's layout, so that panel 0 is
  // exactly 420 wide whatever the width of the window.
  StatusBar1->installEventFilter(this);
  status_line_ = std::make_unique<StatusLine>(*StatusPanel1, *ProgressBar1);
}

void TForm1::BuildMenus() {
  const auto item = [this](QMenu* menu, QAction*& action, const char* name, const QString& text,
                           void (TForm1::*handler)()) {
    action = Named(menu->addAction(text), name);
    connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
  };
  PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
  item(PopupMenu1, N2, "N2", tr("复制"), &TForm1::N2Click);
  item(PopupMenu1, N1, "N1", tr("粘贴"), &TForm1::N1Click);
  item(PopupMenu1, N3, "N3", tr("清空"), &TForm1::N3Click);
  item(PopupMenu1, N4, "N4", tr("全选"), &TForm1::N4Click);
  PopupMenu1->addSeparator();
  item(PopupMenu1, N9, "N9", tr("另存为…"), &TForm1::N9Click);
  item(PopupMenu1, N10, "N10", tr("复制为 Spintax"), &TForm1::N10Click);
  item(PopupMenu1, N11, "N11", tr("生成多个版本…"), &TForm1::N11Click);
  PopupMenu1->setToolTipsVisible(true);
  N10->setEnabled(false);  // until a run has completed
  N11->setEnabled(false);
  PopupMenu2 = Named(new QMenu(this), "PopupMenu2");
  item(PopupMenu2, N7, "N7", tr("复制"), &TForm1::N7Click);
  item(PopupMenu2, N5, "N5", tr("粘贴"), &TForm1::N5Click);
  item(PopupMenu2, N8, "N8", tr("清空"), &TForm1::N8Click);
  item(PopupMenu2, N6, "N6", tr("全选"), &TForm1::N6Click);
  PopupMenu2->addSeparator();
  OpenAction = Named(PopupMenu2->addAction(tr("打开…")), "OpenAction");
  OpenAction->setShortcut(QKeySequence::Open);
  OpenAction->setShortcutContext(Qt::WindowShortcut);
  addAction(OpenAction);  // Ctrl+O from anywhere in the window
  connect(OpenAction, &QAction::triggered, this,
          [this] { Guarded([this] { input_files_->Open(); }); });
  RecentMenu = Named(PopupMenu2->addMenu(tr("最近打开")), "RecentMenu");

  // Start from anywhere in the window: Ctrl+Return (either Return key) and F5.
  auto* start = new QAction(this);
  start->setObjectName(QStringLiteral("StartShortcut"));
  start->setShortcuts(
      QList<QKeySequence>{QKeySequence(Qt::ControlModifier | Qt::Key_Return),
                          QKeySequence(Qt::ControlModifier | Qt::KeypadModifier | Qt::Key_Enter),
                          QKeySequence(Qt::Key_F5)});
  start->setShortcutContext(Qt::WindowShortcut);
  addAction(start);
  connect(start, &QAction::triggered, this, [this] {
    if (Button4->isEnabled()) Button4Click();
  });

  connect(RichEdit2, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { output_actions_->ShowMenu(at); });
  connect(RichEdit1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(RichEdit1->viewport()->mapToGlobal(at)); });
}

void TForm1::UseSettingsFile(const QString& path) { settings_->Use(path); }

void TForm1::RememberCheckBox(QCheckBox* box, const QString& key) { settings_->Remember(box, key); }

const std::vector<std::pair<QString, QCheckBox*>>& TForm1::remembered_check_boxes() const {
  return settings_->check_boxes();
}

void TForm1::LoadArticleFile(const QString& path) { input_files_->LoadArticleFile(path); }

void TForm1::SaveOutputFile(const QString& path) { output_actions_->SaveOutputFile(path); }

bool TForm1::WriteVersions(int count, const QString& folder) {
  return output_actions_->WriteVersions(count, folder);
}

const Spintax* TForm1::last_spintax() const { return output_actions_->last_spintax(); }

void TForm1::set_save_file_chooser(std::function<QString(const QString& suggested)> chooser) {
  output_actions_->set_save_file_chooser(std::move(chooser));
}

void TForm1::set_versions_dialog(VersionsDialog dialog) {
  output_actions_->set_versions_dialog(std::move(dialog));
}

void TForm1::SetWorkControlsEnabled(bool enabled) {
  // What shapes a run holds still while one goes on: the window shows the settings the run
  // uses, and the text and the exclusion list it reads cannot change under it.
  Button4->setEnabled(enabled);
  for (QWidget* control : {static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(ComboBox2),
                           static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(CheckBox2)}) {
    control->setEnabled(enabled);
  }
  CheckBox3->setEnabled(enabled && fit_model_->present());
  RichEdit1->setReadOnly(!enabled);
  Memo1->setReadOnly(!enabled);
  N5->setEnabled(enabled);
  N8->setEnabled(enabled);
  OpenButton->setEnabled(enabled);
  ModelButton->setEnabled(enabled);
  OpenAction->setEnabled(enabled);
  RecentMenu->setEnabled(enabled && !input_files_->recent_files().isEmpty());
  // The output's commands open dialogs, whose event loop would hold the run still under
  // them, or act on a text that is still being written.
  N9->setEnabled(enabled);
  const bool have_run = enabled && last_spintax() != nullptr;
  N10->setEnabled(have_run);
  N11->setEnabled(have_run);
}

int TForm1::input_height() const {
  return pending_input_height_ > 0 ? pending_input_height_ : EditorSplitter->sizes().value(0);
}

void TForm1::set_input_height(int height) {
  if (shown_) {
    EditorSplitter->setSizes({height, EditorSplitter->height() - height});
  } else {
    pending_input_height_ = height;
  }
}

void TForm1::BeginWork() {
  running_ = true;
  // Disabling the focused control (Start, most often) hands the focus on to the next one;
  // it comes back after the work.
  focus_before_work_ = QApplication::focusWidget();
  SetWorkControlsEnabled(false);
}

void TForm1::EndWork() {
  running_ = false;
  SetWorkControlsEnabled(true);
  counts_timer_.start();  // counted a moment later, not inside the run's last step
  if (focus_before_work_ && focus_before_work_->window() == this && isActiveWindow()) {
    focus_before_work_->setFocus(Qt::OtherFocusReason);
  }
  focus_before_work_ = nullptr;
  if (!pending_error_.isEmpty()) error_box_(std::exchange(pending_error_, QString()), error_caption_);
  // A close asked for during the work was held back until now.
  if (close_requested_) {
    close_requested_ = false;
    close();
  }
}

void TForm1::set_feedback_link(const QString& link, const QStringList& extra_schemes) {
  feedback_link_ = link;
  feedback_schemes_ = extra_schemes;
}

void TForm1::CentreOnScreen() {
  const QScreen* on = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!on) return;
  QRect frame = frameGeometry();
  frame.moveCenter(on->availableGeometry().center());
  move(frame.topLeft());
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    ShowError(std::current_exception());
  }
}

void TForm1::ShowError(std::exception_ptr error) {
  const std::string text = ErrorBoxText(ExceptionMessage(error));
  // Showing the box must not throw out of the handler either.
  try {
    error_box_(QString::fromStdString(text), error_caption_);
  } catch (...) {
  }
}

void TForm1::StatusBar1DrawPanel() {
  Guarded([this] {
    if (ProgressBar1->parentWidget() != StatusBar1) ProgressBar1->setParent(StatusBar1);
    // Panel 0 spans the bar's height below its top border; the bar keeps the panel's
    // configured width, and the status line takes the rest up to the size grip.
    const QRect panel(0, 2, kProgressPanelWidth, StatusBar1->height() - 2);
    ProgressBar1->setGeometry(panel);
    ProgressBar1->show();
    const int grip = StatusBar1->isSizeGripEnabled() ? 16 : 0;
    StatusPanel1->setGeometry(panel.right() + 3, panel.top(),
                              std::max(0, StatusBar1->width() - panel.right() - 3 - grip),
                              panel.height());
    StatusPanel1->show();
    status_line_->Refit();
  });
}

void TForm1::FormShow() {
  Guarded([this] { thesauri_ = std::make_unique<ThesaurusState>(); });
}

void TForm1::FormClose() {
  Guarded([this] { thesauri_.reset(); });
}

void TForm1::set_fit_model_path(const std::string& path) {
  fit_model_ = std::make_unique<FitModel>(path);
  // Without its model the fit cannot run: the box says why instead of failing at Start.
  const bool present = fit_model_->present();
  CheckBox3->setEnabled(present);
  CheckBox3->setToolTip(present ? tr("用语言模型按句子选择每个替换词")
                                : tr("找不到语言模型: %1 (Debian 软件包 pocketsphinx-en-us)")
                                      .arg(QFile::decodeName(QByteArray::fromStdString(path))));
}

void TForm1::Button4Click() { run_->Start(); }

void TForm1::ChooseModel() {
  ModelSettingsDialog dialog(this, *reader_host_);
  if (dialog.exec() == QDialog::Accepted) reader_host_->set_choice(dialog.choice());
}

TForm1::RunSettings TForm1::CurrentRunSettings() const {
  return {ComboBox2->currentIndex(), ComboBox1->currentIndex(), CheckBox1->isChecked(),
          CheckBox2->isChecked(), CheckBox3->isEnabled() && CheckBox3->isChecked()};
}

void TForm1::SettingsChanged() {
  if (running_) return;
  if (!last_run_settings_) {
    status_line_->Show(tr("开始替换时加载词库 %1").arg(ComboBox2->currentText()));
    return;
  }
  if (CurrentRunSettings() == *last_run_settings_) {
    // Back to the run's settings: its counts again, as the review has them now.
    if (review_->live()) {
      review_->ShowCounts();
    } else {
      status_line_->Show(run_report_, run_report_brief_, run_report_tip_);
    }
    return;
  }
  status_line_->Show(tr("设置已改，输出是按上次的设置生成的"), tr("设置已改，输出已过时"),
                     tr("设置已改，输出是按上次的设置生成的。按“开始替换”用新的设置重新生成输出"));
}

void TForm1::SetOutputStale(bool stale) {
  if (stale == output_stale_) return;
  output_stale_ = stale;
  QPalette palette = output_palette_;
  if (stale) palette.setColor(QPalette::Text, palette.color(QPalette::Disabled, QPalette::Text));
  RichEdit2->setPalette(palette);
  RichEdit2->setToolTip(stale ? tr("上次运行的结果") : QString());
}

namespace {

// What a user can write to when no program takes the feedback link: a mail address, or the
// link itself.
QString FeedbackAddress(const QUrl& url) {
  return url.scheme() == QLatin1String("mailto") ? url.path() : url.toString();
}

}  // namespace

void TForm1::Image1Click() {
  Guarded([this] {
    const auto url = CheckedFeedbackUrl(feedback_link_, feedback_schemes_);
    if (!url) {
      // No link, or none that may be opened: where to set it, rather than a dead address.
      status_line_->Show(tr("没有设置反馈链接"));
      notice_box_(tr("还没有设置反馈链接。请在设置文件 %1 的 [General] 一节中写入一行 "
                     "feedback_link=链接（http、https 或 mailto），然后重新启动程序。")
                      .arg(QDir::toNativeSeparators(settings_->path().isEmpty()
                                                        ? DefaultSettingsFile()
                                                        : settings_->path())),
                  error_caption_);
      return;
    }
    // Without a program for the link nothing would open: the status line says so, and a
    // box shows the address, where it can be selected and copied.
    if (!url_opener_(*url)) {
      status_line_->Show(tr("无法打开反馈链接"));
      notice_box_(tr("没有程序能打开反馈链接。请改为写信到 %1。").arg(FeedbackAddress(*url)),
                  error_caption_);
    }
  });
}

void TForm1::N1Click() {
  Guarded([this] { RichEdit2->paste(); });
}
void TForm1::N2Click() {
  Guarded([this] { RichEdit2->copy(); });
}
namespace {

// Empties `edit` as one edit that Ctrl+Z takes back, unlike QPlainTextEdit::clear.
void ClearUndoably(QPlainTextEdit* edit) {
  if (edit->isReadOnly()) return;
  QTextCursor cursor(edit->document());
  cursor.select(QTextCursor::Document);
  cursor.removeSelectedText();
}

}  // namespace

void TForm1::N3Click() {
  Guarded([this] { ClearUndoably(RichEdit2); });
}
void TForm1::N4Click() {
  Guarded([this] { RichEdit2->selectAll(); });
}
void TForm1::N5Click() {
  Guarded([this] { RichEdit1->paste(); });
}
void TForm1::N7Click() {
  Guarded([this] { RichEdit1->copy(); });
}
void TForm1::N8Click() {
  Guarded([this] { ClearUndoably(RichEdit1); });
}
void TForm1::N6Click() {
  Guarded([this] { RichEdit1->selectAll(); });
}

void TForm1::N9Click() {
  Guarded([this] { output_actions_->SaveAs(); });
}

void TForm1::N10Click() {
  Guarded([this] { output_actions_->CopySpintax(); });
}

void TForm1::N11Click() {
  Guarded([this] { output_actions_->AskAndWriteVersions(); });
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // Shown once in the life of the window: the stores exist before it becomes visible.
  if (!shown_) {
    shown_ = true;
    FormShow();
    FitSettingsCaptions();  // the style has now set the fonts the captions are drawn in
    // The splitter has its height now: a remembered input height can be given exactly.
    if (pending_input_height_ > 0) {
      const int total = EditorSplitter->height() - EditorSplitter->handleWidth();
      const int input =
          std::clamp(pending_input_height_, kLeastEditorHeight,
                     std::max(kLeastEditorHeight, total - Panel1->height() - kLeastEditorHeight));
      EditorSplitter->setSizes({input, total - input});
      pending_input_height_ = 0;
    }
    // A remembered geometry keeps its place; otherwise the window starts centred.
    if (!settings_->geometry_restored()) CentreOnScreen();
  }
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (running_) {
    // The run still uses the stores: end it at its next pump point and close afterwards.
    close_requested_ = true;
    host_->RequestCancel();
    event->ignore();
    return;
  }
  if (!ConfirmCloseWithOutput()) {
    event->ignore();
    return;
  }
  Guarded([this] { settings_->Save(); });
  FormClose();
  event->accept();
}

bool TForm1::OutputEdited() const {
  const QTextDocument* output = RichEdit2->document();
  return output->isModified() && !output->isEmpty();
}

bool TForm1::ConfirmRunOverOutput() {
  if (!OutputEdited()) return true;
  bool go_on = false;
  Guarded([&] { go_on = run_question_(); });
  return go_on;
}

bool TForm1::ConfirmCloseWithOutput() {
  if (!OutputEdited()) return true;
  switch (close_question_()) {
    case CloseAnswer::kSave: {
      bool saved = false;
      Guarded([&] { saved = output_actions_->SaveAs(); });
      return saved;
    }
    case CloseAnswer::kDiscard:
      return true;
    case CloseAnswer::kCancel:
      return false;
  }
  return false;
}

void TForm1::CopyResult() {
  Guarded([this] {
    QGuiApplication::clipboard()->setText(RichEdit2->toPlainText());
    Note(tr("已复制结果"));
  });
}

void TForm1::Note(const QString& note) { status_line_->Note(note); }

void TForm1::OpenArticleFile(const QString& path) {
  Guarded([&] { LoadArticleFile(path); });
}

void TForm1::UpdateCounts() {
  const auto [in_words, in_chars] = WordsAndCharacters(RichEdit1->document()->toRawText());
  const auto [out_words, out_chars] = WordsAndCharacters(RichEdit2->document()->toRawText());
  // Short enough for the room right of the tabs: input → output, the tooltip says so.
  CountsLabel->setText(
      tr("词 %1 → %2 · 字符 %3 → %4").arg(in_words).arg(out_words).arg(in_chars).arg(out_chars));
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == ComboBox1 || watched == ComboBox2) && event->type() == QEvent::Wheel) {
    if (static_cast<QWidget*>(watched)->hasFocus()) return false;
    event->ignore();
    return true;
  }
  if (watched == StatusBar1) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) StatusBar1DrawPanel();
    return false;
  }
  if (watched == Image1 &&
      (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    // A picture draws no focus of its own: a frame one pixel around it shows it.
    const bool focused = event->type() == QEvent::FocusIn;
    Image1->setFrameStyle(focused ? QFrame::Box | QFrame::Plain : QFrame::NoFrame);
    Image1->setGeometry(focused ? image_place_.adjusted(-1, -1, 1, 1) : image_place_);
    return false;
  }
  if (watched == Image1 && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
      Image1Click();
      return true;
    }
  }
  if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && Image1->rect().contains(mouse->position().toPoint())) {
      Image1Click();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace sorvanel
