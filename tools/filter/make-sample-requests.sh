#!/usr/bin/env bash
# Writes tools/filter/sample-requests.tsv: made-up page visits in the "URL<TAB>initiator URL<TAB>type" form that
# ruvo-filter reads, for `ruvo-filter --bench` from a plain checkout. Each visit loads a page of an invented site
# (under the reserved .example domain), then its own styles, scripts, images, fonts and API calls, a few CDN files
# and frames, and the advertising, analytics and social-network hosts that pages commonly pull in, some of which
# the lists block; a few visits also touch local addresses, which are always blocked. The same seed always gives
# the same file.
# Usage: tools/filter/make-sample-requests.sh [VISITS] > tools/filter/sample-requests.tsv   (default 60 visits)
set -euo pipefail
visits=${1:-60}

sites=(news.example shop.example recipes.example forum.example weather.example travel.example books.example
       video.example bank.example games.example)
paths=("" article/2024/city-council-votes products/kettle-1200 recipes/lentil-soup threads/8841 forecast/berlin
       deals/spring catalogue/fiction/page-2 account/overview reviews/latest)
cdn=(cdn.jsdelivr.net/npm/jquery@3.7.1/dist/jquery.min.js fonts.gstatic.com/s/roboto/v30/KFOmCnqEu92Fr1Mu4mxK.woff2
     cdnjs.cloudflare.com/ajax/libs/lodash.js/4.17.21/lodash.min.js unpkg.com/react@18/umd/react.production.min.js
     ajax.googleapis.com/ajax/libs/webfont/1.6.26/webfont.js fonts.googleapis.com/css2?family=Inter)
cdn_types=(script font script script script stylesheet)
third=(www.googletagmanager.com/gtag/js?id=G-EXAMPLE1 www.google-analytics.com/g/collect?v=2
       securepubads.g.doubleclick.net/tag/js/gpt.js stats.g.doubleclick.net/j/collect connect.facebook.net/en_US/fbevents.js
       www.facebook.com/tr/?id=1234567890 static.hotjar.com/c/hotjar-1234.js sb.scorecardresearch.com/beacon.js
       bat.bing.com/bat.js script.crazyegg.com/pages/scripts/0012/3456.js cdn.taboola.com/libtrc/example/loader.js
       widgets.outbrain.com/outbrain.js platform.twitter.com/widgets.js www.youtube.com/embed/dQw4w9WgXcQ
       js.stripe.com/v3/ www.recaptcha.net/recaptcha/api.js player.vimeo.com/video/76979871)
third_types=(script ping script xhr script image script script script script script script script sub_frame
             script script sub_frame)
local_urls=(http://localhost:8080/status http://127.0.0.1:631/ http://192.168.1.1/login.cgi http://[::1]:3000/
            http://router.local/ http://169.254.169.254/latest/meta-data/)
own=("css/site.css stylesheet" "js/app.js script" "js/vendor.js script" "img/logo.svg image" "img/hero.jpg image"
     "fonts/body.woff2 font" "api/session xhr" "api/recommendations?limit=8 fetch" "img/avatars/42.png image"
     "favicon.ico image")

# A linear congruential generator; `pick N` leaves a number below N in $r (no subshell, so the seed advances).
seed=20261213
pick() {
    seed=$(((seed * 1103515245 + 12345) % 2147483648))
    r=$((seed / 65536 % $1))
}

for ((visit = 0; visit < visits; visit++)); do
    pick ${#sites[@]}
    site=${sites[r]}
    pick ${#paths[@]}
    page="https://$site/${paths[r]}"
    printf '%s\t%s\tdocument\n' "$page" "$page"
    for entry in "${own[@]}"; do
        pick 4
        [ "$r" -eq 0 ] && continue
        printf 'https://%s/%s\t%s\t%s\n' "$site" "${entry% *}" "$page" "${entry#* }"
    done
    for ((i = 0; i < 2; i++)); do
        pick ${#cdn[@]}
        printf 'https://%s\t%s\t%s\n' "${cdn[r]}" "$page" "${cdn_types[r]}"
    done
    pick 5
    for ((i = 0, count = 2 + r; i < count; i++)); do
        pick ${#third[@]}
        printf 'https://%s\t%s\t%s\n' "${third[r]}" "$page" "${third_types[r]}"
    done
    pick 6
    if [ "$r" -eq 0 ]; then
        pick ${#local_urls[@]}
        printf '%s\t%s\txhr\n' "${local_urls[r]}" "$page"
    fi
done
