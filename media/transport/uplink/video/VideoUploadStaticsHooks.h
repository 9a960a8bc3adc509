#pragma once

#include <cstdint>

class VideoSender;

// The statistics calls of the send path, in one place: the upload statistics
// and the publish status statistics the sender's host owns. A host without
// them (a part used alone) makes each call a no-op.
namespace video_stats {

void addPublishRmFailure(VideoSender* sender);
void addPublishTmFailure(VideoSender* sender);
void onDeletePacket(VideoSender* sender, uint32_t first, uint32_t last, uint32_t reason, uint32_t now);
void onNoResendThisTime(VideoSender* sender, uint32_t seq, uint32_t kind);
void setMaxAliveTime(VideoSender* sender, uint32_t ms);
void addProducedRSFEC(VideoSender* sender, uint32_t count);
void addSendRSFEC(VideoSender* sender);
void addNotSendRSFECForHasRecv(VideoSender* sender);
void addNotSendRSFECForFlowCtrl(VideoSender* sender);
// Parity on the wire: the bandwidth manager and the publish status hear of it.
void onSendRSFECPacket(VideoSender* sender, uint32_t bytes, uint32_t stampc, uint32_t firstSeq, uint8_t curBlkId,
                       uint8_t oriBlkCnt);
// Ack intervals beyond their bound among the newest n (FEC statistics).
uint32_t getInvalidAckIntervalTimes(VideoSender* sender, uint32_t n);
// An encoded frame's size and packet count for the loss-protection logic.
void reportFrameToLossProtection(VideoSender* sender, bool key, uint32_t bytes, uint32_t packets, uint32_t now);

}  // namespace video_stats
