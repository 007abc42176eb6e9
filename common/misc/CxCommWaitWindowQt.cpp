/*
 * Puts the wait window on screen with Qt widgets. The installed factory builds a view on the UI
 * thread, and that view creates a courier which owns the widget there. Every later view call is
 * queued to the courier, so widget code runs on the UI thread even when the view is called from
 * the waiting thread. The widget keeps the latest snapshot and lays out the address row and Stop
 * button from it. It paints the message, elapsed time and blocks. Stop, Escape and a window-system
 * close each ask the work to stop, and only CloseWindow lets the window really close.
 */
#include "CxCommWaitWindowQt.h"

#include "CxDebugUtil.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTextLayout>
#include <QThread>
#include <memory>
#include <utility>

namespace {

const QColor kFrameColour(64, 64, 64);
const QColor kBlockColour(kWaitBlockRed, kWaitBlockGreen, kWaitBlockBlue);

// A function-local static, built on first use. QPointer becomes null once the widget is deleted,
// so LastQtWaitWidget never hands out a dangling pointer.
QPointer<TWaitWindowWidget>& LastWidget() {
    static QPointer<TWaitWindowWidget> widget;
    return widget;
}

// Verdana when the machine has it, else the desktop's own sans font.
QFont WaitFont(bool bold) {
    QString family = QString::fromUtf8(kWaitFontName);
    if (!QFontDatabase::hasFamily(family))
        family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(kWaitFontPixels);
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    return font;
}

// A message with a break opportunity after every '/', so that a long path
// wraps between its folders rather than anywhere.
QString BreakablePath(const QString& text) {
    QString out = text;
    // The zero-width space after each slash gives the text layout a break point, so "a/b" becomes
    // "a/", a zero-width space, then "b". MessageLines removes these again before drawing.
    out.replace(QLatin1Char('/'), QStringLiteral("/\u200B"));
    return out;
}

// The state before the first repaint: no message, no blocks.
CxWaitSnapshot EmptySnapshot() {
    CxWaitSnapshot snapshot;
    snapshot.sElapsed = "0 seconds";
    // The block places depend only on the client width, so even the empty state knows how many
    // places the bar has.
    snapshot.nPlaces = WaitBlockPlaces(kWaitClientWidth);
    return snapshot;
}

// Lives on the UI thread and owns the widget there. The waiting thread only
// posts calls to it; calls posted before its deletion still run first.
class TWaitCourier : public QObject {
public:
    explicit TWaitCourier(QWidget* owner) : m_pOwner(owner) {
        m_pWidget = new TWaitWindowWidget(owner ? owner->window() : nullptr);
        // Each new courier replaces the remembered widget, so LastQtWaitWidget gives the one
        // created most recently.
        LastWidget() = m_pWidget;
    }
    ~TWaitCourier() override { delete m_pWidget.data(); }

    void Show() {
        // Every call checks the guarded pointer, because the widget may already be deleted along
        // with its parent window while calls are still queued.
        if (m_pWidget)
            m_pWidget->ShowModal();
    }
    void Repaint(const CxWaitSnapshot& snapshot) {
        if (m_pWidget)
            m_pWidget->SetSnapshot(snapshot);
    }
    void Close() {
        if (m_pWidget)
            m_pWidget->CloseWindow();
    }
    void ActivateOwner() {
        // The owner may be null from the start, or deleted since.
        if (!m_pOwner)
            return;
        QWidget* window = m_pOwner->window();
        window->raise();
        window->activateWindow();
    }

private:
    QPointer<QWidget> m_pOwner;
    QPointer<TWaitWindowWidget> m_pWidget;
};

class CxWaitViewQt : public CxWaitView {
public:
    // The courier is created on the calling thread, and the factory builds views only on the UI
    // thread, so the courier belongs to the UI thread.
    explicit CxWaitViewQt(QWidget* owner) : m_pCourier(new TWaitCourier(owner)) {}
    ~CxWaitViewQt() override {
        // Possibly on the waiting thread: the courier goes on its own thread.
        if (QCoreApplication::instance())
            m_pCourier->deleteLater();
    }

    void Show() override {
        // Only the courier pointer is captured, not this, because the view may be destroyed before
        // the queued call runs.
        Post([courier = m_pCourier] { courier->Show(); });
    }
    void Repaint(const CxWaitSnapshot& snapshot) override {
        // The snapshot is copied into the call, so the caller may change it or let it go once
        // Repaint returns.
        Post([courier = m_pCourier, snapshot] { courier->Repaint(snapshot); });
    }
    void Close() override {
        Post([courier = m_pCourier] { courier->Close(); });
    }
    void ActivateOwner() override {
        Post([courier = m_pCourier] { courier->ActivateOwner(); });
    }

private:
    template <class F> void Post(F call) {
        // A queued connection always posts to the courier's event loop, even on its own thread, so
        // calls run in the order they were posted and never inside the caller.
        QMetaObject::invokeMethod(m_pCourier, std::move(call), Qt::QueuedConnection);
    }

    TWaitCourier* const m_pCourier;
};

} // namespace

TWaitWindowWidget::TWaitWindowWidget(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint), m_snapshot(EmptySnapshot()),
      m_boldFont(WaitFont(true)), m_normalFont(WaitFont(false)) {
    setObjectName("CommWaitWindow");
    setWindowTitle(QStringLiteral("Tessmark"));
    // paintEvent covers every pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);

    btnStop = new QPushButton(QStringLiteral("&Stop"), this);
    btnStop->setObjectName("btnStop");
    btnStop->setToolTip(QStringLiteral("Ask the helper program to stop (also Escape)"));
    // Stop, Escape and a refused close all end in AskToStop.
    connect(btnStop, &QPushButton::clicked, this, &TWaitWindowWidget::AskToStop);
    lblAddress = new QLabel(
        QStringLiteral("No browser came up? Open this address in your web browser to sign in:"),
        this);
    lblAddress->setObjectName("lblAddress");
    lblAddress->setFont(m_normalFont);
    edtAddress = new QLineEdit(this);
    edtAddress->setObjectName("edtAddress");
    edtAddress->setReadOnly(true);
    btnCopyAddress = new QPushButton(QStringLiteral("&Copy"), this);
    btnCopyAddress->setObjectName("btnCopyAddress");
    // The clipboard may be missing, for example without a GUI application, and then Copy does
    // nothing.
    connect(btnCopyAddress, &QPushButton::clicked, this, [this] {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(edtAddress->text());
    });
    // Laid out once with the empty snapshot, so the window has its fixed size before it is first
    // shown.
    LayOutBelow();
}

void TWaitWindowWidget::SetSnapshot(const CxWaitSnapshot& snapshot) {
    // The layout runs before update, so the height and controls already match the new snapshot
    // when paintEvent draws.
    m_snapshot = snapshot;
    LayOutBelow();
    update();
}

void TWaitWindowWidget::LayOutBelow() {
    // The height is kWaitWindowHeight + 58 + 40 with an address and kWaitWindowHeight + 40 without
    // one, so the window grows or shrinks as the address comes and goes.
    const bool address = !m_snapshot.sAddress.empty();
    const int addressTop = kWaitWindowHeight;
    const int stopTop = addressTop + (address ? kWaitAddressHeight : 0);
    const int height = stopTop + kWaitStopBarHeight;
    // setFixedSize is called only on a change, not on every repaint.
    if (size() != QSize(kWaitWindowWidth, height))
        setFixedSize(kWaitWindowWidth, height);

    lblAddress->setVisible(address);
    edtAddress->setVisible(address);
    btnCopyAddress->setVisible(address);
    if (address) {
        const QString text = QString::fromUtf8(m_snapshot.sAddress);
        // The text is reset only when it changes, so repeated snapshots keep the user's cursor and
        // selection. Position 0 shows the start of a long address.
        if (edtAddress->text() != text) {
            edtAddress->setText(text);
            edtAddress->setCursorPosition(0);
        }
        // The label is 20 high at the strip top, and the edit and button are 26 high, 24 below it.
        // An 8-pixel gap separates the edit from the 70-wide Copy button.
        const int copyWidth = 70;
        lblAddress->setGeometry(kWaitTextLeft, addressTop, kWaitWindowWidth - 2 * kWaitTextLeft,
                                20);
        edtAddress->setGeometry(kWaitTextLeft, addressTop + 24,
                                kWaitWindowWidth - 2 * kWaitTextLeft - copyWidth - 8, 26);
        btnCopyAddress->setGeometry(kWaitWindowWidth - kWaitTextLeft - copyWidth, addressTop + 24,
                                    copyWidth, 26);
    }
    const int stopWidth = 100;
    // Right-aligned, 28 high, 6 pixels into the 40-pixel strip.
    btnStop->setGeometry(kWaitWindowWidth - kWaitTextLeft - stopWidth, stopTop + 6, stopWidth, 28);
    btnStop->setVisible(m_snapshot.bStoppable);
    // Once a stop is requested, the button stays visible but disabled, showing "Stopping...".
    btnStop->setEnabled(!m_snapshot.bStopRequested);
    btnStop->setText(m_snapshot.bStopRequested ? QStringLiteral("Stopping...")
                                               : QStringLiteral("&Stop"));
}

void TWaitWindowWidget::AskToStop() {
    // Only a request that RequestWaitStop accepts is logged.
    if (RequestWaitStop())
        DEBUG_LOG(LOG_NORMAL, "The user asked the work under the wait window to stop.");
}

void TWaitWindowWidget::keyPressEvent(QKeyEvent* event) {
    // Escape is accepted here and not passed on, so it never reaches the base class.
    if (event->key() == Qt::Key_Escape) {
        AskToStop();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TWaitWindowWidget::ShowModal() {
    // Without a parent the primary screen is used. With no screen at all, the position is left
    // unchanged.
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        QRect area = screen->availableGeometry();
        // The window is centred in the available area. For example, area x 0 and width 1920 with a
        // window width of 400 gives x 760.
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    // Reset so that a window shown again after CloseWindow refuses closes once more.
    m_bClosed = false;
    // Qt ignores a modality change while the window is visible, so modality is set only while
    // hidden.
    if (!isVisible())
        setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
}

void TWaitWindowWidget::CloseWindow() {
    // Set before hiding, so any later close event is accepted instead of becoming a stop request.
    m_bClosed = true;
    hide();
    setWindowModality(Qt::NonModal);
    emit closed();
}

void TWaitWindowWidget::closeEvent(QCloseEvent* event) {
    // Only the end of the wait closes the window; a close asked for before
    // asks the work to stop.
    if (m_bClosed) {
        event->accept();
        return;
    }
    // Ignoring the event keeps the window open.
    event->ignore();
    AskToStop();
}

void TWaitWindowWidget::paintEvent(QPaintEvent* /*event*/) {
    QPainter p(this);
    p.setPen(kFrameColour);
    p.setBrush(Qt::NoBrush);
    // Drawn to width-1 and height-1 because a one-pixel pen outlines one pixel past the
    // rectangle's size.
    p.drawRect(0, 0, width() - 1, height() - 1);

    // Everything else is in client coordinates, inside the frame.
    p.translate((kWaitWindowWidth - kWaitClientWidth) / 2,
                (kWaitWindowHeight - kWaitClientHeight) / 2);
    // The fill reaches the window's full height less the border, so the white area also lies under
    // the address and Stop strips.
    p.fillRect(0, 0, kWaitClientWidth, height() - (kWaitWindowHeight - kWaitClientHeight),
               Qt::white);
    p.setPen(Qt::black);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

    p.setFont(m_boldFont);
    QRect message(kWaitTextLeft, kWaitMessageTop, kWaitClientWidth - 2 * kWaitTextLeft,
                  kWaitMessageBottom - kWaitMessageTop);
    const QStringList lines = MessageLines(QString::fromUtf8(m_snapshot.sMessage));
    const int lineHeight = QFontMetrics(m_boldFont).lineSpacing();
    const int top = message.top() + (message.height() - lineHeight * lines.size()) / 2;
    for (qsizetype i = 0; i < lines.size(); ++i)
        p.drawText(QRect(message.left(), top + static_cast<int>(i) * lineHeight, message.width(),
                         lineHeight),
                   flags, lines[i]);

    const int bandHeight = kWaitElapsedBottom - kWaitElapsedTop;
    p.drawText(QRect(kWaitTextLeft, kWaitElapsedTop, kWaitSecondsLeft - kWaitTextLeft, bandHeight),
               flags, QString::fromUtf8(kWaitElapsedCaption));
    p.setFont(m_normalFont);
    p.drawText(QRect(kWaitSecondsLeft, kWaitElapsedTop,
                     kWaitClientWidth - kWaitSecondsLeft - kWaitTextLeft, bandHeight),
               flags, QString::fromUtf8(m_snapshot.sElapsed));

    // Block rectangles come from the snapshot in client coordinates and are drawn after the
    // translation.
    for (const CxWaitRect& block : m_snapshot.Blocks)
        p.fillRect(block.nLeft, block.nTop, block.nWidth, block.nHeight, kBlockColour);
}

QStringList TWaitWindowWidget::MessageLines(const QString& message) const {
    const QFontMetrics metrics(m_boldFont);
    const int width = kWaitClientWidth - 2 * kWaitTextLeft;
    // A message that fits is returned unchanged, with no layout.
    if (metrics.horizontalAdvance(message) <= width)
        return {message};
    // A long line (a results file's path) wraps between words and folders.
    QTextLayout layout(BreakablePath(message), m_boldFont);
    QTextOption option;
    // Lines break at spaces and at the inserted zero-width spaces, and inside a word only when no
    // break fits.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // Line offsets index the layout's text, which holds the zero-width spaces, not the original
    // message.
    const QString text = layout.text();
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << text.mid(line.textStart(), line.textLength()).remove(QChar(0x200B));
    }
    layout.endLayout();
    // More than kWaitMessageLines lines: the original message is elided in its middle to one line.
    if (lines.size() <= kWaitMessageLines)
        return lines;
    // Still too long: one line cut in its middle, keeping its end.
    return {metrics.elidedText(message, Qt::ElideMiddle, width)};
}

void InstallQtWaitView() {
    SetWaitViewFactory([](void* owner) -> std::unique_ptr<CxWaitView> {
        // Widgets live on the UI thread only; elsewhere the wait runs unseen.
        QCoreApplication* app = QCoreApplication::instance();
        // With no application, or off the UI thread, the factory returns null and the wait runs
        // without a window.
        if (!app || QThread::currentThread() != app->thread()) {
            DEBUG_LOG(LOG_HIGH, "The wait window can only be shown from the UI thread.");
            return nullptr;
        }
        // owner must be a QWidget or null.
        return std::make_unique<CxWaitViewQt>(static_cast<QWidget*>(owner));
    });
}

TWaitWindowWidget* LastQtWaitWidget() {
    // Null once that widget has been deleted.
    return LastWidget().data();
}
