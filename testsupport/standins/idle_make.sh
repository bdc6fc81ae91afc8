#!/bin/sh
# A make that ends with status 0 having built nothing, as one given
# MAKEFLAGS=n does.
exit 0
