# Who makes the card. The defaults are invented; a PCI id of 0 matches no device.

set(K41_MAKER_NAME "Orvex" CACHE STRING "The maker's name, as ATI and +GMI report it")
set(K41_PRODUCT "Orvex(R) K41 Modem" CACHE STRING "The product string; its model token decides which cards are accepted")
set(K41_MAKER_VENDOR_ID 0x4F56 CACHE STRING "The maker's PCI vendor id")
set(K41_FAMILY_DEVICE_ID 0x4100 CACHE STRING "PCI device id of the K41 under the maker's own vendor id")
set(K41_RM_DEVICE_ID 0x4101 CACHE STRING "PCI device id of the K41RM")
set(K41_TN_DEVICE_ID 0x4102 CACHE STRING "PCI device id of the K41TN")
set(K41_SUBSYSTEM_ID 0x41004F56 CACHE STRING "The maker's PCI subsystem id (device in the high half)")
set(K41_CHIPSET_DEVICE_IDS "0x4111, 0x4112, 0x4113, 0x4114, 0x4115, 0x4116, 0x4117"
    CACHE STRING "Seven AC'97 modem functions of the maker's chipsets; the first three are probed for")

set(K41_CPU_VENDOR "" CACHE STRING "The vendor text of the maker's processors; any other runs the generic library")

configure_file(modem/common/identity.h.in generated/modem/common/identity.h @ONLY)
