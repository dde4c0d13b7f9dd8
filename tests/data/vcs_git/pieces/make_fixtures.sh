#!/bin/sh
# log_p_piece.txt: a piece of `git log -p` as a long log is cut into slices (it opens inside a hunk), taken
# from this project's own history: the end of one commit's patch whose code names CI markers, then a whole
# commit. Made with
#   git log -p --skip=300 -n 40 > log.txt
#   sed -n 2103,2110p log.txt; sed -n 2237,2300p log.txt; sed -n 996,1008p log.txt
# log_quoting_status.txt: written by hand in the shape of `git log`, its messages
# quoting a status ("Changes not staged for commit:", "Untracked files:") and a list of paths.
