# Writes Natural Earth's 1:50 m countries and coastlines, as Debian's
# r-cran-rnaturalearthdata holds them, into the map window's outline file
# (format: ui/outlines/README.md). Run through scripts/make-map-outlines.sh.
#   Rscript make-map-outlines.R OUTPUT
suppressMessages(library(sp))
args <- commandArgs(trailingOnly = TRUE)
stopifnot(length(args) == 1)
data("countries50", package = "rnaturalearthdata", envir = environment())
data("coastline50", package = "rnaturalearthdata", envir = environment())

# Degrees to the file's steps: longitude -180..180 and latitude -90..90
# each onto -32767..32767, about 600 m and 300 m at the equator.
lon_step <- function(x) as.integer(round(pmin(pmax(x, -180), 180) / 180 * 32767))
lat_step <- function(y) as.integer(round(pmin(pmax(y, -90), 90) / 90 * 32767))

rings <- list()
add <- function(kind, coords) {
  x <- lon_step(coords[, 1])
  y <- lat_step(coords[, 2])
  # Points that fall onto the step of the one before them draw nothing.
  keep <- c(TRUE, diff(x) != 0 | diff(y) != 0)
  x <- x[keep]
  y <- y[keep]
  if (length(x) < 2) return()
  rings[[length(rings) + 1]] <<- list(kind = kind, x = x, y = y)
}
for (country in countries50@polygons) {
  for (p in country@Polygons) {
    # Kind 0: the outer ring of a country's area, kind 1: a hole in it.
    add(if (p@hole) 1L else 0L, p@coords)
  }
}
for (coast in coastline50@lines) {
  for (l in coast@Lines) add(2L, l@coords)
}

# Each ring: its kind, its number of points, its first point, then each
# further point as the step from the one before (small numbers, which zlib
# packs well); the whole in the layout of Qt's qUncompress: the unpacked
# size as 4 bytes, big-endian, then a zlib stream.
payload <- rawConnection(raw(0), "wb")
writeBin(charToRaw("PWOUTL01"), payload)
writeBin(length(rings), payload, size = 4, endian = "little")
for (r in rings) {
  writeBin(r$kind, payload, size = 1, endian = "little")
  writeBin(length(r$x), payload, size = 4, endian = "little")
  steps <- c(r$x[1], r$y[1], as.vector(rbind(diff(r$x), diff(r$y))))
  stopifnot(all(abs(steps) <= 32767))
  writeBin(as.integer(steps), payload, size = 2, endian = "little")
}
bytes <- rawConnectionValue(payload)
close(payload)
con <- file(args[1], "wb")
writeBin(length(bytes), con, size = 4, endian = "big")
writeBin(memCompress(bytes, "gzip"), con)
close(con)
cat(length(rings), "rings,", sum(sapply(rings, function(r) length(r$x))), "points\n")
