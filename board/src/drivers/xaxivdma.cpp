// AXI VDMA stand-in. The channels' set-up, buffer addresses, run state and park
// pointer live in the core's registers, reached through the instance's BaseAddr; the
// board model moves frames from what it finds there.
#include "xaxivdma.h"

#include "board_registers.h"
#include "model_hooks.h"
#include "xil_io.h"

namespace {

using namespace board;

// Lookups return a pointer into this table, so the entry is shared by every caller and must not be
// changed through it.
XAxiVdma_Config g_config_table[] = {
    {1, kVdmaBase, kFrameStoreCount, 1, 1},
};

// Upper limits that XAxiVdma_DmaConfig() accepts: 8191 lines and 65535 bytes a line. The
// horizontal limit bounds the stride too.
constexpr int kMaxVsize = 0x1FFF;
constexpr int kMaxHsize = 0xFFFF;
constexpr int kMaxFrameDelay = 31;
// The control bits that XAxiVdma_DmaConfig() replaces. Run/stop and the frame sync source are left
// out, so configuring a channel again keeps them.
constexpr u32 kModeBits = XAXIVDMA_CR_TAIL_EN_MASK | XAXIVDMA_CR_SYNC_EN_MASK | XAXIVDMA_CR_FRMCNT_EN_MASK |
                          XAXIVDMA_CR_RD_PTR_MASK;

// Where one direction's registers and park fields lie, and which faults can be injected into it.
// It lets each call below serve both directions with one body.
struct ChannelRegisters : vdma::ChannelLayout {
  Fault config_fault, start_fault;
};

constexpr ChannelRegisters kRead = {vdma::kReadLayout, Fault::tx_config, Fault::tx_start};
constexpr ChannelRegisters kWrite = {vdma::kWriteLayout, Fault::rx_config, Fault::rx_start};

// The channel of `Direction` if the instance has it, else null.
XAxiVdma_Channel *channel(XAxiVdma *vdma, u16 Direction, const ChannelRegisters **regs) {
  // The channel's registers may be filled in even when the result is null, so callers test the
  // result first. A direction that is neither read nor write also ends as null.
  if (!vdma || !vdma->IsReady) return nullptr;
  XAxiVdma_Channel *ch = nullptr;
  if (Direction == XAXIVDMA_READ) {
    ch = &vdma->ReadChannel;
    *regs = &kRead;
  } else if (Direction == XAXIVDMA_WRITE) {
    ch = &vdma->WriteChannel;
    *regs = &kWrite;
  }
  return ch && ch->IsValid ? ch : nullptr;
}

u32 in(const XAxiVdma *vdma, u32 offset) { return Xil_In32(vdma->BaseAddr + offset); }
void out(const XAxiVdma *vdma, u32 offset, u32 value) { Xil_Out32(vdma->BaseAddr + offset, value); }

}  // namespace

extern "C" {

XAxiVdma_Config *XAxiVdma_LookupConfig(u16 DeviceId) {
  if (fault_active(Fault::vdma_config)) return nullptr;
  for (XAxiVdma_Config &c : g_config_table)
    if (c.DeviceId == DeviceId) return &c;
  return nullptr;
}

// Readiness is cleared first and set last, so an instance whose set-up fails past the argument
// check is refused by channel() in every later call.
int XAxiVdma_CfgInitialize(XAxiVdma *InstancePtr, XAxiVdma_Config *CfgPtr, UINTPTR EffectiveAddr) {
  if (!InstancePtr || !CfgPtr || !EffectiveAddr) return XST_INVALID_PARAM;
  InstancePtr->IsReady = 0;
  // A core that does not answer at this address is not there.
  if (Xil_In32(EffectiveAddr + vdma::kVersion) == 0) return XST_DEVICE_NOT_FOUND;
  InstancePtr->BaseAddr = EffectiveAddr;
  InstancePtr->MaxNumFrames = CfgPtr->MaxFrameStoreNum;
  // The trailing zeros mark the channel as neither configured nor running, so a start fails until
  // XAxiVdma_DmaConfig() has succeeded, also after a second initialization.
  InstancePtr->ReadChannel = {EffectiveAddr + XAXIVDMA_TX_OFFSET, CfgPtr->HasMm2s, CfgPtr->MaxFrameStoreNum,
                              0, 0};
  InstancePtr->WriteChannel = {EffectiveAddr + XAXIVDMA_RX_OFFSET, CfgPtr->HasS2Mm, CfgPtr->MaxFrameStoreNum,
                               0, 0};
  // Both channels come out of reset halted, in circular mode, on frame store 0.
  out(InstancePtr, vdma::kMm2sControl, XAXIVDMA_CR_TAIL_EN_MASK);
  out(InstancePtr, vdma::kS2mmControl, XAXIVDMA_CR_TAIL_EN_MASK);
  out(InstancePtr, vdma::kParkPointer, 0);
  out(InstancePtr, vdma::kFrameStores, CfgPtr->MaxFrameStoreNum);
  InstancePtr->IsReady = 1;
  return XST_SUCCESS;
}

// Everything is checked before the first register write, so a refused set-up leaves the channel as
// it was. An injected fault is reported ahead of a bad setting.
int XAxiVdma_DmaConfig(XAxiVdma *InstancePtr, u16 Direction, XAxiVdma_DmaSetup *DmaConfigPtr) {
  const ChannelRegisters *r = nullptr;
  XAxiVdma_Channel *ch = channel(InstancePtr, Direction, &r);
  if (!ch || !DmaConfigPtr) return XST_INVALID_PARAM;
  if (fault_active(r->config_fault)) return XST_FAILURE;
  const XAxiVdma_DmaSetup &s = *DmaConfigPtr;
  // The stride is the distance between line starts, so it may equal the line length but not fall
  // below it: 1280-byte lines with a stride of 1024 are refused.
  if (s.VertSizeInput < 1 || s.VertSizeInput > kMaxVsize || s.HoriSizeInput < 1 ||
      s.HoriSizeInput > kMaxHsize || s.Stride < s.HoriSizeInput || s.Stride > kMaxHsize || s.FrameDelay < 0 ||
      s.FrameDelay > kMaxFrameDelay || s.PointNum < 0 || s.PointNum > 15)
    return XST_INVALID_PARAM;

  u32 control = in(InstancePtr, r->control) & ~kModeBits;
  if (s.EnableCircularBuf) control |= XAXIVDMA_CR_TAIL_EN_MASK;
  if (s.EnableSync) control |= XAXIVDMA_CR_SYNC_EN_MASK;
  if (s.EnableFrameCounter) control |= XAXIVDMA_CR_FRMCNT_EN_MASK;
  // The point number sits from bit 8 up: 3 becomes 0x300, and the highest allowed, 15, becomes
  // 0xF00.
  control |= (static_cast<u32>(s.PointNum) << 8) & XAXIVDMA_CR_RD_PTR_MASK;
  out(InstancePtr, r->control, control);
  out(InstancePtr, r->hsize, static_cast<u32>(s.HoriSizeInput));
  out(InstancePtr, r->stride,
      static_cast<u32>(s.Stride) | static_cast<u32>(s.FrameDelay) << vdma::kFrameDelayShift);
  // On the real core the write of the vertical size sets a running channel's transfer going with
  // the values written before it, so it stays last.
  out(InstancePtr, r->vsize, static_cast<u32>(s.VertSizeInput));
  ch->Configured = 1;
  return XST_SUCCESS;
}

// Reads one address for each of the channel's frame stores, so the caller's array must hold at
// least NumFrames entries. All are checked before any is written: one bad address leaves the old
// set whole.
int XAxiVdma_DmaSetBufferAddr(XAxiVdma *InstancePtr, u16 Direction, UINTPTR *BufferAddrSet) {
  const ChannelRegisters *r = nullptr;
  XAxiVdma_Channel *ch = channel(InstancePtr, Direction, &r);
  if (!ch || !BufferAddrSet || ch->NumFrames < 1 ||
      ch->NumFrames > static_cast<int>(vdma::kMaxStartAddresses))
    return XST_INVALID_PARAM;
  // The address registers are 32 bits wide, like the board's physical addresses.
  for (int i = 0; i < ch->NumFrames; i++)
    if (BufferAddrSet[i] > 0xFFFFFFFFu) return XST_INVALID_PARAM;
  for (int i = 0; i < ch->NumFrames; i++)
    out(InstancePtr, r->start_address + 4 * static_cast<u32>(i), static_cast<u32>(BufferAddrSet[i]));
  return XST_SUCCESS;
}

// Needs a configured channel but does not look at the buffer addresses; the caller sets those
// beforehand. Only the run bit is added to the control register, so mode and sync source stay.
int XAxiVdma_DmaStart(XAxiVdma *InstancePtr, u16 Direction) {
  const ChannelRegisters *r = nullptr;
  XAxiVdma_Channel *ch = channel(InstancePtr, Direction, &r);
  if (!ch) return XST_INVALID_PARAM;
  if (fault_active(r->start_fault) || !ch->Configured) return XST_FAILURE;
  out(InstancePtr, r->control, in(InstancePtr, r->control) | XAXIVDMA_CR_RUNSTOP_MASK);
  ch->Running = 1;
  return XST_SUCCESS;
}

// Sources 0 to 2 go into the field at bit 5, so source 2 is written as 0x40. The other control
// bits are kept, and this can be called before or after configuring.
int XAxiVdma_FsyncSrcSelect(XAxiVdma *InstancePtr, u32 Source, u16 Direction) {
  const ChannelRegisters *r = nullptr;
  XAxiVdma_Channel *ch = channel(InstancePtr, Direction, &r);
  if (!ch || Source > 2) return XST_INVALID_PARAM;
  if (Direction == XAXIVDMA_WRITE && fault_active(Fault::rx_fsync)) return XST_FAILURE;
  const u32 control = in(InstancePtr, r->control) & ~XAXIVDMA_CR_FSYNC_SRC_MASK;
  out(InstancePtr, r->control, control | (Source << 5));
  return XST_SUCCESS;
}

// The target is written before circular mode is switched off, so a channel entering park mode
// already finds its new store. Configuring with EnableCircularBuf set takes it out of park mode
// again.
int XAxiVdma_StartParking(XAxiVdma *InstancePtr, int FrameIndex, u16 Direction) {
  const ChannelRegisters *r = nullptr;
  XAxiVdma_Channel *ch = channel(InstancePtr, Direction, &r);
  if (!ch || FrameIndex < 0 || FrameIndex >= ch->NumFrames) return XST_INVALID_PARAM;
  // Both directions share the park register: only this channel's target is cleared, and the
  // other's is written back unchanged.
  const u32 park = in(InstancePtr, vdma::kParkPointer) & ~r->target_mask;
  out(InstancePtr, vdma::kParkPointer, park | (static_cast<u32>(FrameIndex) << r->target_shift));
  // Park mode: the channel moves to the target at its next frame start.
  out(InstancePtr, r->control, in(InstancePtr, r->control) & ~XAXIVDMA_CR_TAIL_EN_MASK);
  // Told last, when both the target and the mode are in the registers.
  parking_started();
  return XST_SUCCESS;
}

// Returns 0 for an unusable channel as well as for frame store 0, so the result cannot serve as an
// error check.
u32 XAxiVdma_CurrFrameStore(XAxiVdma *InstancePtr, u16 Direction) {
  const ChannelRegisters *r = nullptr;
  if (!channel(InstancePtr, Direction, &r)) return 0;
  // The hook runs before the register is read, so a frame start it makes already shows in this
  // answer.
  frame_store_poll(Direction);
  return (in(InstancePtr, vdma::kParkPointer) & r->current_mask) >> r->current_shift;
}

}  // extern "C"
