/*
 * Keeps a stack of live captures in `active`, each linked through `outer` to the one created
 * before it. The constructor pushes itself and installs handle, and the destructor reinstalls the
 * earlier handler and pops, so captures must end in the reverse order of their creation. handle
 * walks the chain, lets each matching capture record the warning, and then forwards the message to
 * the handler installed before the outermost capture.
 */
#include "support/warningcapture.h"

namespace {

WarningCapture* active = nullptr;

} // namespace

WarningCapture::WarningCapture(const QList<QByteArray>& categories) : categories(categories), outer(active)
{
    active = this;
    previous = qInstallMessageHandler(&WarningCapture::handle);
}

WarningCapture::~WarningCapture()
{
    qInstallMessageHandler(previous);
    active = outer;
}

// Nested captures each record what concerns them; the handler from before the first one prints.
void WarningCapture::handle(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // A message without a category compares as an empty name.
    const QByteArray category = context.category != nullptr ? QByteArray(context.category) : QByteArray();
    WarningCapture* outermost = active;
    for (WarningCapture* capture = active; capture != nullptr; capture = capture->outer) {
        if (type == QtWarningMsg && capture->categories.contains(category))
            capture->warnings.append(message);
        outermost = capture;
    }
    if (outermost != nullptr && outermost->previous != nullptr)
        outermost->previous(type, context, message);
}
