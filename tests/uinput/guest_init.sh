#!/bin/sh
# The first process of the throwaway virtual machine (run_in_qemu.sh): the host's files are its
# read-only root. Mounts what the kernel's device files need, loads evdev and uinput, runs the
# test binary named by the kernel command line (thumbdeck_guest_test=...) and powers off.
# The host reads the outcome from the serial console.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
export PATH
mount -t proc proc /proc 2>/dev/null
mount -t sysfs sysfs /sys 2>/dev/null
mount -t devtmpfs devtmpfs /dev 2>/dev/null
mount -t tmpfs tmpfs /tmp 2>/dev/null
modprobe evdev
modprobe uinput
echo "THUMBDECK-GUEST-START"
if [ -c /dev/uinput ]; then
  HOME=/tmp "$thumbdeck_guest_test" --gtest_color=no
  status=$?
else
  echo "no /dev/uinput in the guest"
  status=1
fi
echo "THUMBDECK-GUEST-EXIT $status"
sync
echo o > /proc/sysrq-trigger
sleep 10
