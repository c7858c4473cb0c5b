// AXI VDMA driver interface as the programs use it.
#ifndef XAXIVDMA_H
#define XAXIVDMA_H

#include "xil_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define XAXIVDMA_WRITE 1 /* camera to memory (S2MM) */
#define XAXIVDMA_READ 2  /* memory to display (MM2S) */

#define XAXIVDMA_S2MM_TUSER_FSYNC 2

#define XAXIVDMA_MAX_FRAMESTORE 32

// Register offsets inside the VDMA window.
#define XAXIVDMA_TX_OFFSET 0x00 /* MM2S channel registers */
#define XAXIVDMA_RX_OFFSET 0x30 /* S2MM channel registers */
#define XAXIVDMA_CR_OFFSET 0x00 /* channel control, from the channel offset */
#define XAXIVDMA_SR_OFFSET 0x04 /* channel status, from the channel offset */
#define XAXIVDMA_PARKPTR_OFFSET 0x28
#define XAXIVDMA_MM2S_ADDR_OFFSET 0x50 /* vsize, hsize, stride, start addresses */
#define XAXIVDMA_S2MM_ADDR_OFFSET 0xA0

#define XAXIVDMA_CR_RUNSTOP_MASK 0x00000001
#define XAXIVDMA_CR_TAIL_EN_MASK 0x00000002 /* circular buffer mode */
#define XAXIVDMA_CR_RESET_MASK 0x00000004
#define XAXIVDMA_CR_SYNC_EN_MASK 0x00000008
#define XAXIVDMA_CR_FRMCNT_EN_MASK 0x00000010
#define XAXIVDMA_CR_FSYNC_SRC_MASK 0x00000060
#define XAXIVDMA_CR_GENLCK_SRC_MASK 0x00000080
#define XAXIVDMA_CR_RD_PTR_MASK 0x00000F00

#define XAXIVDMA_PARKPTR_READREF_MASK 0x0000001F
#define XAXIVDMA_PARKPTR_WRTREF_MASK 0x00001F00
#define XAXIVDMA_PARKPTR_READSTR_MASK 0x001F0000
#define XAXIVDMA_PARKPTR_WRTSTR_MASK 0x1F000000
#define XAXIVDMA_WRTREF_SHIFT 8
#define XAXIVDMA_READSTR_SHIFT 16
#define XAXIVDMA_WRTSTR_SHIFT 24

typedef struct {
  u16 DeviceId;
  UINTPTR BaseAddress;
  u16 MaxFrameStoreNum;
  int HasMm2s;
  int HasS2Mm;
} XAxiVdma_Config;

typedef struct {
  UINTPTR ChanBase;
  int IsValid;
  int NumFrames;
  int Configured;
  int Running;
} XAxiVdma_Channel;

typedef struct {
  UINTPTR BaseAddr;
  int IsReady;
  int MaxNumFrames;
  XAxiVdma_Channel ReadChannel;
  XAxiVdma_Channel WriteChannel;
} XAxiVdma;

typedef struct {
  int VertSizeInput;
  int HoriSizeInput; /* bytes per line */
  int Stride;        /* bytes */
  int FrameDelay;
  int EnableCircularBuf;
  int EnableSync;
  int PointNum;
  int EnableFrameCounter;
  UINTPTR FrameStoreStartAddr[XAXIVDMA_MAX_FRAMESTORE]; /* physical addresses */
  int FixedFrameStoreAddr;
  int GenLockRepeat;
} XAxiVdma_DmaSetup;

XAxiVdma_Config *XAxiVdma_LookupConfig(u16 DeviceId);
int XAxiVdma_CfgInitialize(XAxiVdma *InstancePtr, XAxiVdma_Config *CfgPtr, UINTPTR EffectiveAddr);
int XAxiVdma_DmaConfig(XAxiVdma *InstancePtr, u16 Direction, XAxiVdma_DmaSetup *DmaConfigPtr);
int XAxiVdma_DmaSetBufferAddr(XAxiVdma *InstancePtr, u16 Direction, UINTPTR *BufferAddrSet);
int XAxiVdma_DmaStart(XAxiVdma *InstancePtr, u16 Direction);
int XAxiVdma_FsyncSrcSelect(XAxiVdma *InstancePtr, u32 Source, u16 Direction);
int XAxiVdma_StartParking(XAxiVdma *InstancePtr, int FrameIndex, u16 Direction);
u32 XAxiVdma_CurrFrameStore(XAxiVdma *InstancePtr, u16 Direction);

#ifdef __cplusplus
}
#endif

#endif
