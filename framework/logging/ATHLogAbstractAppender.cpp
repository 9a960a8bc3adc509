#include "framework/logging/ATHLogAbstractAppender.h"

#include "framework/logging/ATHLogger.h"

ATHLogAbstractAppender::ATHLogAbstractAppender(std::string name)
    : name_(std::move(name)), queue_(platform::DispatchQueue::createSerial(name_)) {
    queue_->setSpecific<const ATHLogAbstractAppender*>(queueKey_, this);
}

bool ATHLogAbstractAppender::isOnInternalLoggerQueue() const {
    auto v = platform::DispatchQueue::getSpecific(queueKey_);
    return v && *v == this;
}

std::shared_ptr<ATHLogFormatter> ATHLogAbstractAppender::logFormatter() {
    std::shared_ptr<ATHLogFormatter> result;
    ATHLogger::loggingQueue()->sync([&] { queue_->sync([&] { result = formatter_; }); });
    return result;
}

void ATHLogAbstractAppender::setLogFormatter(std::shared_ptr<ATHLogFormatter> formatter) {
    auto self = shared_from_this();
    ATHLogger::loggingQueue()->async([self, formatter] {
        self->queue_->async([self, formatter] {
            if (self->formatter_ == formatter) return;
            if (self->formatter_) self->formatter_->willRemoveFromAppender(self.get());
            self->formatter_ = formatter;
            if (formatter) formatter->didAddToAppenderInQueue(self.get(), self->queue_);
        });
    });
}

std::optional<ATHFormattedLine> ATHApplyFormatter(ATHLogFormatter* formatter, const ATHLogMessage& message) {
    if (!formatter) return ATHFormattedLine{message.message, false};
    auto text = formatter->formatLogMessage(message);
    if (!text) return std::nullopt;
    return ATHFormattedLine{std::move(*text), true};
}
