// A helical spring as one polyhedron: a circle of radius 1 (10 corners, in the plane through the
// axis) swept along a helix of radius 8 and pitch 4 over 4 turns, 36 quads a turn along it, its two
// ends closed by flat caps.
turns = 4;
steps = 36;
sides = 10;
radius = 8;
pitch = 4;
rings = turns * steps + 1;
points = [for (i = [0 : rings - 1], j = [0 : sides - 1])
    let(a = 360 * i / steps, b = 360 * j / sides, w = radius + cos(b))
        [w * cos(a), w * sin(a), 1 + pitch * i / steps + sin(b)]];
faces = concat(
    [for (i = [0 : rings - 2], j = [0 : sides - 1])
        [i * sides + j, i * sides + (j + 1) % sides, (i + 1) * sides + (j + 1) % sides, (i + 1) * sides + j]],
    [[for (j = [sides - 1 : -1 : 0]) j]],
    [[for (j = [0 : sides - 1]) (rings - 1) * sides + j]]);
polyhedron(points = points, faces = faces);
