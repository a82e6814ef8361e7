// NetBIOS as the system calls it: one entry point, Netbios, taking a
// network control block. Here:
//   NCBENUM  lists one LANA (0, 1, ...) per adapter of this machine;
//   NCBRESET answers NRC_GOODRET on a listed LANA;
//   NCBASTAT to a call name (blank-padded to 16) resolves the name through
//            this machine's hosts file and asks that machine's host for its
//            adapter status, which needs no logon, as on a LAN. The status
//            begins with the first adapter's MAC. An unknown name or a
//            machine that is off answers NRC_CMDTMO.
#pragma once

#include "win/Handles.h"

using UCHAR = unsigned char;

constexpr int NCBNAMSZ = 16;
constexpr int MAX_LANA = 254;

constexpr UCHAR NCBRESET = 0x32;
constexpr UCHAR NCBASTAT = 0x33;
constexpr UCHAR NCBENUM = 0x37;

constexpr UCHAR NRC_GOODRET = 0x00;
constexpr UCHAR NRC_BUFLEN = 0x01;
constexpr UCHAR NRC_ILLCMD = 0x03;
constexpr UCHAR NRC_CMDTMO = 0x05;
constexpr UCHAR NRC_TOOMANY = 0x22;
constexpr UCHAR NRC_BRIDGE = 0x23;
constexpr UCHAR NRC_SYSTEM = 0x40;

struct NCB {
  UCHAR ncb_command;
  UCHAR ncb_retcode;
  UCHAR ncb_lsn;
  UCHAR ncb_num;
  UCHAR* ncb_buffer;
  WORD ncb_length;
  UCHAR ncb_callname[NCBNAMSZ];
  UCHAR ncb_name[NCBNAMSZ];
  UCHAR ncb_rto;
  UCHAR ncb_sto;
  void* ncb_post;
  UCHAR ncb_lana_num;
  UCHAR ncb_cmd_cplt;
  UCHAR ncb_reserve[18];
  HANDLE ncb_event;
};

struct LANA_ENUM {
  UCHAR length;
  UCHAR lana[MAX_LANA + 1];
};

struct ADAPTER_STATUS {
  UCHAR adapter_address[6];
  UCHAR rev_major;
  UCHAR reserved0;
  UCHAR adapter_type;
  UCHAR rev_minor;
  WORD duration;
  WORD frmr_recv;
  WORD frmr_xmit;
  WORD iframe_recv_err;
  WORD xmit_aborts;
  DWORD xmit_success;
  DWORD recv_success;
  WORD iframe_xmit_err;
  WORD recv_buff_unavail;
  WORD t1_timeouts;
  WORD ti_timeouts;
  DWORD reserved1;
  WORD free_ncbs;
  WORD max_cfg_ncbs;
  WORD max_ncbs;
  WORD xmit_buf_unavail;
  WORD max_dgram_size;
  WORD pending_sess;
  WORD max_cfg_sess;
  WORD max_sess;
  WORD max_sess_pkt_size;
  WORD name_count;
};

// The block's return code, also left in ncb_retcode.
UCHAR Netbios(NCB* ncb);
